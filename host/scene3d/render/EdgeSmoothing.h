#pragma once

#include <QSGMaterial>

class QSGSimpleTextureNode;
class QSGTexture;

// How a scene view smooths the edges of its surfaces when antialiasing is
// on. Multisampling costs a software renderer (llvmpipe) about as much as
// the rest of the frame, so there the view renders without it and smooths
// the picture's edges instead while Qt Quick draws the view's framebuffer
// into the window: the texture node's material gets a shader that finds
// edges by their luma contrast and blends across them (after FXAA). On a
// GPU the view multisamples.
namespace EdgeSmoothing {

enum class Method { Multisample, EdgePass };

// The method for the current OpenGL context's renderer (render thread):
// EdgePass for llvmpipe, softpipe and swrast, Multisample otherwise. The
// environment variable SCENE3D_ANTIALIASING ("multisample" or "edge")
// chooses one whatever the renderer, so that tests can run both.
Method method();

// Installs the smoothing material on the view's texture node (on is true)
// or gives the node back its own materials (on is false). opaque: the
// picture has no transparent pixels (the view's background is opaque), so
// nothing needs blending. Render thread, during the view's sync.
void apply(QSGSimpleTextureNode *node, bool on, bool opaque);

} // namespace EdgeSmoothing
