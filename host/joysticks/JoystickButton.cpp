#include "JoystickButton.h"
