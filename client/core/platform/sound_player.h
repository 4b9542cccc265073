#pragma once

#include <QString>

namespace zelto::platform {

// Plays one short sound asset at a time. Playing again cuts off what this player was playing;
// failures never reach the caller, the implementation writes them to the log.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;

    virtual void stop() = 0;
    // `asset` is a path below the application's assets, e.g. "sounds/send.mp3".
    virtual void play(const QString &asset) = 0;
};

} // namespace zelto::platform
