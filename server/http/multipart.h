#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace zelto::server::http {

// One part of a multipart/form-data body, located by offset inside the whole body so that a
// file part can be copied out of a memory-mapped file without being held in memory.
struct MultipartPart
{
    QByteArray name;
    QString fileName;
    bool hasFileName = false;
    QByteArray contentType;
    qint64 offset = 0;
    qint64 size = 0;
};

// The boundary parameter of a multipart/form-data content type, if it is one.
std::optional<QByteArray> multipartBoundary(const QByteArray &contentType);
// The parts of a complete body; none when the body is not well-formed multipart.
std::optional<QList<MultipartPart>> parseMultipart(QByteArrayView body, const QByteArray &boundary);

} // namespace zelto::server::http
