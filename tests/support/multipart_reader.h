#pragma once

#include "support/test_server.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>

#include <memory>
#include <optional>

namespace zelto::test {

// What is done with the bytes of file parts as they pass.
struct UploadHandling
{
    bool keepFileBytes = true; // otherwise only counted
    bool hashBytes = true;     // SHA-256 of every part
};

// Reads a multipart/form-data body as it streams in, one chunk at a time, so a file part of
// any size passes with only a few kilobytes held. Part bytes are counted and, as told, hashed
// and kept.
class MultipartReader
{
public:
    MultipartReader(QByteArray boundary, UploadHandling handling);
    ~MultipartReader();

    // The boundary of a "multipart/form-data; boundary=…" content type, or none.
    static std::optional<QByteArray> boundaryOf(const QByteArray &contentType);
    // The parameters of a header value such as `form-data; name="a"; filename="b;c"`, names
    // lower-cased, quotes removed. The first element is the value before the first ";".
    static QList<std::pair<QByteArray, QByteArray>> headerParameters(const QByteArray &value);

    void feed(const QByteArray &chunk);
    // Parts completed so far; after the final boundary, all of them.
    const QList<MultipartPart> &parts() const { return m_parts; }
    bool isComplete() const { return m_state == State::Epilogue; }
    bool hasError() const { return m_error; }
    // Bytes held in the reader's own buffer right now.
    qint64 bufferedBytes() const { return m_buffer.size(); }

private:
    enum class State { Preamble, AfterDelimiter, Headers, Data, Epilogue };

    void process();
    void startPart(const QByteArray &headerBlock);
    void appendData(QByteArrayView bytes);
    void finishPart();

    QByteArray m_delimiter; // "\r\n--" + boundary
    UploadHandling m_handling;
    State m_state = State::Preamble;
    QByteArray m_buffer;
    bool m_error = false;
    QList<MultipartPart> m_parts;
    std::optional<MultipartPart> m_current;
    std::unique_ptr<QCryptographicHash> m_hash;
};

} // namespace zelto::test
