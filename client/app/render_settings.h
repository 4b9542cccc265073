#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace zelto::app {

// Scene-graph settings the client starts with, set before the application object exists. The
// start-up benchmark's bare window applies them too, so that both are measured alike.
inline void applyRenderSettings()
{
    // Small pictures (avatars, the progress indicator) share one atlas texture whose default size
    // is the window's rounded up to powers of two: 8 MB for the first window, 16 MB and more for
    // a large one, however few pictures it holds, and all of it system memory with a software
    // renderer. 512x512 (1 MB) holds the icons and about 80 avatars of the rooms list, more
    // than a window shows at once; a picture that does not fit gets a texture of its own. Set in
    // the environment, the variables still win.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") &&
        !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", QByteArrayLiteral("512"));
        qputenv("QSG_ATLAS_HEIGHT", QByteArrayLiteral("512"));
    }
    // A 2D scene needs no depth buffer: without one the renderer draws its opaque batches back
    // to front instead of sorting them by depth, and the picture is the same. What it saves is
    // the depth-testing state: each of Qt's materials used both opaque and blended otherwise
    // becomes two pipelines (two programs and their compiled variants in the software
    // renderer, about 0.7 MB each), and every layer loses its depth renderbuffer.
    if (!qEnvironmentVariableIsSet("QSG_NO_DEPTH_BUFFER"))
        qputenv("QSG_NO_DEPTH_BUFFER", QByteArrayLiteral("1"));
}

} // namespace zelto::app
