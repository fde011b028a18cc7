// Sending a typed chat line.
#include "app/Cp932Validator.h"
#include "chat/LogEdit.h"
#include "net/SessionRules.h"
#include "ui/BoardDialog.h"

#include <QLineEdit>

void CBoardDialog::OnSend()
{
    const QString message = m_message->text();
    if (message.isEmpty())
        return;
    // The entry only takes what code page 932 can say, so nothing is lost here.
    const QByteArray bytes = ToCp932Lossy(message);
    const std::string line = pebble::ChatLine(m_strName, bytes.toStdString());
    if (m_pSocket)
        m_pSocket->PostText(line);
    m_log->AppendLine(line);
    m_message->clear();
}
