#pragma once

// Shared pieces of the diary tests: running a diary coroutine to its end and reading how it
// ended (value, ApiException with its status, or another error), and an in-memory preferences
// store.

#include "core/app_error.h"
#include "core/platform/preferences_store.h"
#include "core/services/ombrel/api_exception.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace zelto::test {

template <typename T> struct DiaryOutcome
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::optional<QString> apiMessage;    // set for an ApiException
    std::optional<int> apiStatus;         // its status code, when it has one
    std::optional<QString> otherError;    // any other failure (its text)

    bool finished() const { return value || apiMessage || otherError; }
    bool ok() const { return value.has_value(); }
};

// Runs the event loop until the task ends or `timeoutMs` passes.
template <typename T> DiaryOutcome<T> runDiary(QCoro::Task<T> task, int timeoutMs = 5000)
{
    auto out = std::make_shared<DiaryOutcome<T>>();
    auto drive = [](QCoro::Task<T> t, std::shared_ptr<DiaryOutcome<T>> o) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                o->value = std::monostate{};
            } else {
                o->value = co_await std::move(t);
            }
        } catch (const ombrel::ApiException &e) {
            o->apiMessage = e.message();
            o->apiStatus = e.statusCode();
        } catch (const AppError &e) {
            o->otherError = e.message();
        } catch (const std::exception &e) {
            o->otherError = QString::fromUtf8(e.what());
        }
    };
    drive(std::move(task), out);
    (void)QTest::qWaitFor([&] { return out->finished(); }, timeoutMs);
    return *out;
}

// Preferences kept in a map.
class FakePreferences : public platform::PreferencesStore
{
public:
    std::optional<QString> read(const QString &key) override
    {
        const auto it = values.constFind(key);
        return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    void remove(const QString &key) override { values.remove(key); }

    QHash<QString, QString> values;
};

} // namespace zelto::test
