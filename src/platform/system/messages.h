#pragma once
// The message service: every information, warning, error and question the program
// shows goes through here. The widget layer installs a presenter that shows real
// dialogs; tests install a recorder that keeps the texts and answers from a script.
#include <QString>
#include <QStringList>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace zl24 {

enum class MsgType { Information, Warning, Error, Confirmation, Custom };
// Buttons and modal results, as the dialogs of the original platform know them.
enum class MsgButton { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, All = 8, NoToAll = 9, YesToAll = 10, Close = 11 };
using MsgButtons = std::vector<MsgButton>;

struct MessageRequest {
    MsgType type = MsgType::Information;
    QString title;
    QString text;
    MsgButtons buttons;          // empty: Ok alone
    QStringList captions;        // own captions for the buttons, in order
    MsgButton defaultButton = MsgButton::None;
};

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    virtual MsgButton show(const MessageRequest& request) = 0;
};

class Messages {
public:
    static void ShowMessage(const QString& text);                       // information
    static void Information(const QString& text);
    static void Warning(const QString& text);
    static void Error(const QString& text);
    static bool Question(const QString& text);                          // yes/no, true for yes
    static MsgButton Dlg(const QString& text, MsgType type, const MsgButtons& buttons,
                         MsgButton defaultButton = MsgButton::None);
    static MsgButton DlgWithCaptions(const QString& text, MsgType type, const MsgButtons& buttons,
                                     const QStringList& captions);
    // The standard error box for an error that escapes an event handler.
    static void ShowException(const std::exception& e);
    static void ShowException(const QString& text);

    // Installs the presenter (not owned); nullptr restores the default, which writes
    // to standard error and answers with the default button (or the first one).
    static void setPresenter(MessagePresenter* presenter);
    static MessagePresenter* presenter();
};

// Test presenter: records every request and answers from a queue (default: the
// request's default button, else Yes for questions, else Ok).
class RecordingPresenter : public MessagePresenter {
public:
    RecordingPresenter();   // installs itself
    ~RecordingPresenter() override;   // restores the previous presenter
    MsgButton show(const MessageRequest& request) override;
    void answer(MsgButton b) { m_answers.push_back(b); }
    // Every box stays open this long before it is answered, as when a person reads it:
    // meanwhile the application handles its events as under a modal dialog (0: at once).
    void readFor(int ms) { m_readMs = ms; }
    const std::vector<MessageRequest>& requests() const { return m_requests; }
    QStringList texts() const;
    QString lastText() const;
    void clear() { m_requests.clear(); }
private:
    std::vector<MessageRequest> m_requests;
    std::deque<MsgButton> m_answers;
    MessagePresenter* m_previous;
    int m_readMs = 0;
};

// Runs f; an exception that escapes is shown in the standard error box (as the
// application object does for event handlers). Returns false when one escaped.
bool RunHandler(const std::function<void()>& f);

}  // namespace zl24
