#pragma once

#include "core/app_error.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTest>

#include <optional>
#include <type_traits>
#include <variant>

namespace zelto::test {

// What became of a coroutine run to its end from a test: its value, or the message of the
// zelto::AppError it raised, or neither when it did not finish in time.
template <typename T> struct TaskResult
{
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::optional<QString> error;

    bool finished() const { return value.has_value() || error.has_value(); }
    bool ok() const { return value.has_value(); }
};

// Runs the event loop until `task` finishes (or `timeoutMs` passes). Unlike QCoro::waitFor it
// also returns when the task raises an AppError. The task keeps running if it times out, so
// give it only objects that outlive the test function.
template <typename T> TaskResult<T> runTask(QCoro::Task<T> task, int timeoutMs = 5000)
{
    auto result = std::make_shared<TaskResult<T>>();
    auto drive = [](QCoro::Task<T> t, std::shared_ptr<TaskResult<T>> out) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                out->value = std::monostate{};
            } else {
                out->value = co_await std::move(t);
            }
        } catch (const AppError &e) {
            out->error = e.message();
        }
    };
    // The arguments are copied into the coroutine frame, so no capture can dangle.
    drive(std::move(task), result);
    (void)QTest::qWaitFor([&] { return result->finished(); }, timeoutMs);
    return *result;
}

} // namespace zelto::test
