#pragma once

#include "core/platform/preferences_store.h"
#include "core/platform/secure_store.h"
#include "core/services/ombrel/api_exception.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace zelto::ombrel {

// A JSON object body whose keys go out in the order given.
using JsonFields = QList<std::pair<QString, QJsonValue>>;

// The body of addGrade. `quarter` is sent only for the period "quarter" (JSON null otherwise).
struct GradeBody
{
    qint64 studentId = 0;
    qint64 subjectId = 0;
    QString grade;
    QString period;
    int quarter = 0;
    QDate gradeDate;

    JsonFields fields() const;
};

// The body of addHomework; the description is sent trimmed.
struct HomeworkBody
{
    qint64 classId = 0;
    qint64 subjectId = 0;
    QDate lessonDate;
    QString description;

    JsonFields fields() const;
};

// The body of addStudent: name and login trimmed, the password as typed (may be empty).
struct StudentBody
{
    QString fullName;
    std::optional<qint64> classId;
    QString login;
    QString password;

    JsonFields fields() const;
};

// The body of updateStudent: the password only when a new one was typed.
struct StudentUpdate
{
    QString fullName;
    std::optional<qint64> classId;
    std::optional<QString> password;

    JsonFields fields() const;
};

// The school diary's only link to its server: one JSON endpoint whose operation is named by the
// `route` query parameter (and `id` for one record), a bearer token of the diary's own sign-in
// kept in the secure store, and the server's answer convention (`ok`, `error`, the 401 rule).
// Every failure is raised as ApiException with a message ready to show, except a store failure
// (zelto::AppError) and a `user` value that is no object (zelto::AppError).
class DiaryApi : public QObject
{
    Q_OBJECT
public:
    static constexpr auto TokenKey = "school_diary_api_token";
    static constexpr auto ApiPath = "/ombrel/api/school_diary_api.php";
    static constexpr std::chrono::milliseconds RequestTimeout{20000};

    // `baseUrl` is the endpoint (trailing slashes are dropped); `ssl` decides whom to trust;
    // `preferences` is the old plain store a token may still be left in (may be null).
    DiaryApi(QString baseUrl, QSslConfiguration ssl, platform::SecureStore *store,
             platform::PreferencesStore *preferences = nullptr,
             std::chrono::milliseconds timeout = RequestTimeout, QObject *parent = nullptr);
    ~DiaryApi() override;

    // https://<host>/ombrel/api/school_diary_api.php
    static QString endpointFor(const QString &host);

    const QString &baseUrl() const { return m_baseUrl; }

    // One request: `path` is a route with an optional id and query ("grades/17",
    // "schedule?class_id=3&day=2"). Methods other than POST, PUT and DELETE go out as GET.
    QCoro::Task<QJsonObject> request(QString path, bool authenticated = true,
                                     std::optional<JsonFields> body = std::nullopt,
                                     QString method = QStringLiteral("GET"));

    // "?k=v&..." of the pairs that have a value, each part encoded; "" when none has.
    static QString query(const QList<std::pair<QString, std::optional<QString>>> &params);

    // stored token
    QCoro::Task<std::optional<QString>> token();
    QCoro::Task<> clearToken();

    // account
    QCoro::Task<QJsonObject> me();
    QCoro::Task<QJsonObject> login(QString login, QString password);
    QCoro::Task<> logout();

    // reading
    QCoro::Task<QJsonObject> home();
    QCoro::Task<QJsonObject> schedule(std::optional<qint64> classId, int day);
    QCoro::Task<QJsonObject> grades(std::optional<qint64> classId,
                                    std::optional<qint64> studentId);
    QCoro::Task<QJsonObject> homework();
    QCoro::Task<QJsonObject> classes();
    QCoro::Task<QJsonObject> subjects();
    QCoro::Task<QJsonObject> students(std::optional<qint64> classId);

    // writing
    QCoro::Task<QJsonObject> addGrade(GradeBody body);
    QCoro::Task<QJsonObject> deleteGrade(qint64 id);
    QCoro::Task<QJsonObject> addHomework(HomeworkBody body);
    QCoro::Task<QJsonObject> deleteHomework(qint64 id);
    QCoro::Task<QJsonObject> addClass(QString name);
    QCoro::Task<QJsonObject> deleteClass(qint64 id);
    QCoro::Task<QJsonObject> addSubject(QString name);
    QCoro::Task<QJsonObject> deleteSubject(qint64 id);
    QCoro::Task<QJsonObject> addStudent(StudentBody body);
    QCoro::Task<QJsonObject> updateStudent(qint64 id, StudentUpdate body);
    QCoro::Task<QJsonObject> deleteStudent(qint64 id);

    // Reads a finished answer (status and body): the object, or the ApiException it means.
    // Does not apply the 401 rule, which needs the store. `isObject` tells whether the body was
    // a JSON object.
    static QJsonObject readAnswer(int status, const QByteArray &body, bool *isObject = nullptr);

private:
    QCoro::Task<> saveToken(QString token);
    QCoro::Task<QJsonObject> get(QString path);
    QCoro::Task<QJsonObject> send(QString method, QString path, std::optional<JsonFields> body);
    // The `user` object of an answer: empty when missing or null; AppError when no object.
    static QJsonObject userOf(const QJsonObject &answer);

    QString m_baseUrl;
    QSslConfiguration m_ssl;
    platform::SecureStore *m_store;
    platform::PreferencesStore *m_preferences;
    std::chrono::milliseconds m_timeout;
    QNetworkAccessManager *m_http;
};

} // namespace zelto::ombrel
