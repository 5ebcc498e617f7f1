#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <type_traits>
#include <utility>

// How the core reports what can fail: a Result<T> holds either the value or
// the message the user is shown, and Result<void> holds nothing or the
// message. A failure is a value, never an exception and never a silent
// default; the window turns the message into its error box.
//
// Build a failure with failure(message) and a success from the value (or {}
// for Result<void>). Read ok() (or test the result as a bool) before value().

// What kind of failure a caller may act on besides showing its message;
// most failures are None (the message says it all).
enum class Fault {
    None,
    // The encoding lacks a character of the table: nothing was written, and
    // the caller may ask whether to write '?' instead.
    CannotEncode,
    // A writer stopped because its device refused a write: the device's own
    // reason makes the message (see fileio::writeFileAtomic).
    DeviceRefused,
    // Reasons a file cannot be read that a window words in its own language;
    // the message ends with the English reason (fileio::refusalReason).
    OutOfMemory,
    MemoryShort, // args: the memory needed, the memory available
    TooManyLines,
    Cancelled,
    // A file read where it lies changed on disk while a save read from it.
    ChangedWhileSaved,
};

// The message of a failed result.
struct Failure {
    QString message;
    Fault fault = Fault::None;
    QStringList args; // the figures the fault's reason names
};

inline Failure failure(QString message, Fault fault = Fault::None, QStringList args = {})
{
    return Failure{std::move(message), fault, std::move(args)};
}

// A writer's failure that the device it wrote to explains.
inline Failure deviceFailure()
{
    return Failure{QString(), Fault::DeviceRefused, {}};
}

template<typename T>
class [[nodiscard]] Result
{
public:
    // A success holding T's default value, as std::expected does; lets a
    // result be declared before work on another thread fills it in.
    Result()
        requires std::is_default_constructible_v<T>
        : m_value(std::in_place)
    {
    }
    Result(T value) : m_value(std::move(value)) {}
    Result(Failure failure) : m_error(std::move(failure.message)), m_fault(failure.fault), m_args(std::move(failure.args)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    // The message; empty on success.
    const QString &error() const { return m_error; }
    Fault fault() const { return m_fault; }
    // The failure again, for a result of another type.
    Failure failed() const { return Failure{m_error, m_fault, m_args}; }

    // The value; only on success.
    T &value() & { return *m_value; }
    const T &value() const & { return *m_value; }
    T &&value() && { return std::move(*m_value); }
    T *operator->() { return &*m_value; }
    const T *operator->() const { return &*m_value; }
    T &operator*() & { return *m_value; }
    const T &operator*() const & { return *m_value; }

private:
    std::optional<T> m_value;
    QString m_error;
    Fault m_fault = Fault::None;
    QStringList m_args;
};

template<>
class [[nodiscard]] Result<void>
{
public:
    Result() = default; // success
    Result(Failure failure)
        : m_failed(true), m_error(std::move(failure.message)), m_fault(failure.fault), m_args(std::move(failure.args))
    {
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }

    // The message; empty on success.
    const QString &error() const { return m_error; }
    Fault fault() const { return m_fault; }
    Failure failed() const { return Failure{m_error, m_fault, m_args}; }

private:
    bool m_failed = false;
    QString m_error;
    Fault m_fault = Fault::None;
    QStringList m_args;
};
