/*
 * Turns messages and questions into a MessageRequest and hands it to the presenter in force, whose
 * returned button is the answer. One global pointer names that presenter; while it is null,
 * requests go to standard error. The recording and collecting presenters install themselves on
 * construction and put the previous one back on destruction, so nested ones must end in reverse
 * order.
 */
#include "platform/system/messages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

namespace zl24 {

namespace {

class StderrPresenter : public MessagePresenter {
public:
    MsgButton show(const MessageRequest& r) override
    {
        std::fprintf(stderr, "%s\n", r.text.toUtf8().constData());
        // Nobody is waited for: the default button is the answer, else the first one listed.
        // Question passes no default and lists Yes first, so it gets Yes here.
        if (r.defaultButton != MsgButton::None)
            return r.defaultButton;
        return r.buttons.empty() ? MsgButton::Ok : r.buttons.front();
    }
};

StderrPresenter g_stderr;
// Not owned: whoever installs a presenter keeps it alive while it is in force.
MessagePresenter* g_presenter = nullptr;

MsgButton present(MessageRequest r)
{
    return Messages::presenter()->show(r);
}

}  // namespace

void Messages::ShowMessage(const QString& text) { Information(text); }

void Messages::Information(const QString& text)
{
    present({MsgType::Information, QString(), text, {MsgButton::Ok}, {}, MsgButton::Ok});
}

void Messages::Warning(const QString& text)
{
    present({MsgType::Warning, QString(), text, {MsgButton::Ok}, {}, MsgButton::Ok});
}

void Messages::Error(const QString& text)
{
    present({MsgType::Error, QString(), text, {MsgButton::Ok}, {}, MsgButton::Ok});
}

bool Messages::Question(const QString& text)
{
    return present({MsgType::Confirmation, QString(), text, {MsgButton::Yes, MsgButton::No}, {}, MsgButton::None}) ==
           MsgButton::Yes;
}

MsgButton Messages::Dlg(const QString& text, MsgType type, const MsgButtons& buttons, MsgButton defaultButton)
{
    return present({type, QString(), text, buttons, {}, defaultButton});
}

MsgButton Messages::DlgWithCaptions(const QString& text, MsgType type, const MsgButtons& buttons,
                                    const QStringList& captions)
{
    return present({type, QString(), text, buttons, captions, MsgButton::None});
}

void Messages::ShowException(const std::exception& e) { ShowException(QString::fromUtf8(e.what())); }

void Messages::ShowException(const QString& text)
{
    present({MsgType::Error, QString(), text, {MsgButton::Ok}, {}, MsgButton::Ok});
}

void Messages::setPresenter(MessagePresenter* p) { g_presenter = p; }

MessagePresenter* Messages::presenter() { return g_presenter ? g_presenter : &g_stderr; }

// The previous pointer is saved in the initializer, before the body overwrites it.
RecordingPresenter::RecordingPresenter() : m_previous(g_presenter) { g_presenter = this; }

RecordingPresenter::~RecordingPresenter() { g_presenter = m_previous; }

MsgButton RecordingPresenter::show(const MessageRequest& r)
{
    m_requests.push_back(r);
    // The nested loop lets timers and queued calls run while the message counts as being read. The
    // request is already recorded by then, and a message shown from inside the loop takes its
    // scripted answer first.
    if (m_readMs > 0 && QCoreApplication::instance()) {
        QEventLoop reading;
        QTimer::singleShot(m_readMs, &reading, &QEventLoop::quit);
        reading.exec();
    }
    if (!m_answers.empty()) {
        MsgButton b = m_answers.front();
        m_answers.pop_front();
        return b;
    }
    if (r.defaultButton != MsgButton::None)
        return r.defaultButton;
    // Yes wins wherever it stands: No, Yes gives Yes here, but No from StderrPresenter.
    for (MsgButton b : r.buttons)
        if (b == MsgButton::Yes)
            return b;
    return r.buttons.empty() ? MsgButton::Ok : r.buttons.front();
}

QStringList RecordingPresenter::texts() const
{
    QStringList out;
    for (const auto& r : m_requests)
        out << r.text;
    return out;
}

QString RecordingPresenter::lastText() const { return m_requests.empty() ? QString() : m_requests.back().text; }

CollectingPresenter::CollectingPresenter() : m_previous(g_presenter) { g_presenter = this; }

CollectingPresenter::~CollectingPresenter() { g_presenter = m_previous; }

MsgButton CollectingPresenter::show(const MessageRequest& r)
{
    // Only a message that leaves no choice is collected; one with Yes and No needs a real answer
    // and goes to the earlier presenter.
    const bool okAlone = r.buttons.empty() || (r.buttons.size() == 1 && r.buttons.front() == MsgButton::Ok);
    if (!okAlone)
        return (m_previous ? m_previous : &g_stderr)->show(r);
    texts << r.text;
    return MsgButton::Ok;
}

// True only when f returned normally; an exception ends here as an error message.
bool RunHandler(const std::function<void()>& f)
{
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        Messages::ShowException(e);
    } catch (...) {
        Messages::ShowException(QStringLiteral("Unbekannter Fehler"));
    }
    return false;
}

}  // namespace zl24
