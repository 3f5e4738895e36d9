#pragma once

// Registers the views of the scene module (SceneView and what it hands to
// documents); the plug-in calls it from registerTypes.
void registerRenderTypes(const char *uri);
