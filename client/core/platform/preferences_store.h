#pragma once

#include <QString>

#include <optional>

namespace zelto::platform {

// The plain (unprotected) per-user preferences of the program. Nothing is written there any
// more; the diary only reads it once to move a token left by an earlier installation into the
// secure store, and removes it afterwards.
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> read(const QString &key) = 0;
    virtual void remove(const QString &key) = 0;
};

} // namespace zelto::platform
