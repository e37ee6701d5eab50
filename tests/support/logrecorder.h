#pragma once
// The program's log (qWarning and friends) while a recorder lives; what was written
// before it is not kept. Messages are passed on to the handler in place before.
#include <QString>
#include <QtGlobal>
#include <mutex>

namespace zl24::test {

class LogRecorder {
public:
    LogRecorder()
    {
        std::lock_guard lock(Mutex());
        Text().clear();
        s_previous = qInstallMessageHandler(&LogRecorder::Handle);
    }
    ~LogRecorder() { qInstallMessageHandler(s_previous); }
    LogRecorder(const LogRecorder&) = delete;
    LogRecorder& operator=(const LogRecorder&) = delete;

    QString text() const
    {
        std::lock_guard lock(Mutex());
        return Text();
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        {
            std::lock_guard lock(Mutex());
            Text() += message + u'\n';
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static QString& Text()
    {
        static QString text;
        return text;
    }
    static inline QtMessageHandler s_previous = nullptr;
};

}  // namespace zl24::test
