#pragma once
// A second program at work in the same folders as this test: a child of the test (a fork
// of this process), under this account or another one, that stops where its work says so
// until the test lets it go on, or is killed there.
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace zl24::test {

// A user account by its user and group id; none: this process's own.
using Account = std::optional<std::pair<uid_t, gid_t>>;

// The account "nobody" when this process may switch to it (it runs as root); else none.
Account OtherAccount();

// Lets account work in folder as a second account on a shared drive does: every folder
// from top down to folder may be passed through by everyone, and folder with everything in
// it belongs to the account's group, which may read and write it. False when that could not
// be done, or the account still cannot make a file in folder.
bool ShareWith(const Account& account, const QString& folder, const QString& top);

class ChildProcess {
public:
    // Runs in the child; text goes back to the test with its end (a message, a result).
    using Work = std::function<bool(QString& text)>;
    explicit ChildProcess(const Work& work, const Account& account = std::nullopt);
    // Kills it when it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // In the child (from its work): tells the test it stands at a stop, and waits there
    // until the test lets it go on.
    static void Stop();
    // In the child: tells the test it reached a step (a byte of the work's own); with
    // wait, it stands there as at a stop.
    static void Tell(char step, bool wait);

    // Waits until the child stands at its next stop (passing the steps it tells without
    // waiting): false once it has ended (or gives no sign for minutes).
    bool NextStop();
    // Waits for the child's next step: the step (0 for a Stop()), where it stands when
    // told with wait; none once it has ended (or gives no sign for minutes).
    std::optional<char> NextStep();
    // Lets it go on from its stop.
    void GoOn();
    // Lets it go on to its end: true when its work succeeded. text() then holds its text.
    bool End();
    const QString& text() const { return m_text; }
    // Kills it where it stands.
    void Kill();

private:
    void Collect();

    int m_signs[2] = {-1, -1};   // child -> test: a byte for each stop, then its text
    int m_goOn[2] = {-1, -1};    // test -> child: a byte for each go-on
    pid_t m_pid = -1;
    bool m_stopped = false;
    bool m_ok = false;
    QString m_text;
};

}  // namespace zl24::test
