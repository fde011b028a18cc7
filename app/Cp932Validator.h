#pragma once

#include <QValidator>

// Refuses input that would not fit in `maxBytes` bytes of code page 932, that code page 932
// cannot encode exactly, or that holds a control character, so that what the user sees is
// what is sent and what every log shows.
class Cp932Validator final : public QValidator {
    Q_OBJECT
public:
    Cp932Validator(int maxBytes, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;

private:
    int m_maxBytes;
};

// `text` in code page 932 bytes; characters without a code page 932 form become '?'.
QByteArray ToCp932Lossy(const QString &text);
// Code page 932 bytes as text; undecodable bytes show as U+FFFD.
QString FromCp932(const char *bytes, qsizetype length);
inline QString FromCp932(const std::string &bytes)
{
    return FromCp932(bytes.data(), qsizetype(bytes.size()));
}
