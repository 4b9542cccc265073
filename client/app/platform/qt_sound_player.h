#pragma once

#include "core/platform/sound_player.h"

#include <QObject>
#include <QString>

class QAudioOutput;
class QMediaPlayer;

namespace zelto::platform {

// A SoundPlayer on QtMultimedia, playing the assets compiled into the program. Errors, also
// those the backend reports later, go to the log with the given prefix.
class QtSoundPlayer final : public QObject, public SoundPlayer
{
    Q_OBJECT
public:
    // `errorPrefix` opens every log line about a failure, e.g. "❌ Send sound error: ".
    explicit QtSoundPlayer(QString errorPrefix, QObject *parent = nullptr);
    ~QtSoundPlayer() override;

    void stop() override;
    void play(const QString &asset) override;

    // Where an asset name resolves to inside the program's resources.
    static QUrl assetUrl(const QString &asset);

private:
    QString m_errorPrefix;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
};

} // namespace zelto::platform
