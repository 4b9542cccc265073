#pragma once

namespace zelto::platform {

class Clipboard;
class ImagePicker;
class UrlLauncher;

// The real platform facilities, one per program, made on first use. Screens take these unless a
// test gives them fakes.
UrlLauncher *defaultUrlLauncher();
Clipboard *defaultClipboard();
ImagePicker *defaultImagePicker();

} // namespace zelto::platform
