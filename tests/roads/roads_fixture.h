#pragma once
// A product's whole road at a person's pace against the reference server as the demo
// starts it: every message box stays open a few seconds before it is answered, every
// window (mail windows, login, search) is read a moment before the person clicks in it,
// and the desktop finds no program for PDF files (xdg-open ends with 3), so that the
// held-back box of the file opener comes whenever the real program shows it.
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "records/modul_hooks.h"
#include "records/u_antrag_search.h"
#include "shell/u_inputpwd.h"
#include "shell/u_modul.h"
#include "support/testserver.h"
#include "support/window_input.h"
#include "support/windows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace zl24::test {

// How long a person reads a box or a window before answering it.
inline constexpr int kBoxReadMs = 3500;
inline constexpr int kWindowReadMs = 1500;

// The text of the box that tells a document could not be opened.
inline const QString kOpenFailed = QStringLiteral("konnte nicht mit dem Standardprogramm geöffnet werden");

// Records every box, leaves it open while the application goes on (readFor) and answers
// questions by the beginning of their text, else as the box suggests (its default button,
// else Yes, else the first).
class ReadingPresenter : public RecordingPresenter {
public:
    explicit ReadingPresenter(int ms) { readFor(ms); }
    MsgButton show(const MessageRequest& r) override
    {
        MsgButton own = MsgButton::None;
        for (const auto& [prefix, answer] : answers)
            if (own == MsgButton::None && r.text.startsWith(prefix))
                own = answer;
        const MsgButton given = RecordingPresenter::show(r);
        return own != MsgButton::None ? own : given;
    }
    int count(const QString& part) const { return texts().filter(part).size(); }
    QString all() const { return texts().join(QStringLiteral(" | ")); }
    QList<QPair<QString, MsgButton>> answers;
};

// The desktop's opener of a machine without a PDF program: a stand-in "xdg-open" that
// ends with 3 after a moment (it looks for a program first), first on PATH, while it lives; the program's own opener runs (no recorder).
class NoPdfProgram {
public:
    NoPdfProgram()
    {
        m_oldPath = qgetenv("PATH");
        QFile f(m_dir.path() + QStringLiteral("/xdg-open"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nsleep 1\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_dir.path().toUtf8() + ':' + m_oldPath);
        Shell::setOpener(nullptr);
        Shell::setModalProbe([]() -> QObject* { return QApplication::activeModalWidget(); });
    }
    ~NoPdfProgram()
    {
        Shell::setModalProbe(nullptr);
        qputenv("PATH", m_oldPath);
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// The person in front of the windows that open modally on the road: each window is read
// for a moment, then the action given for its class runs, as from the event loop of that
// window (never while the program is busy in a loop nested below it, where a person's
// click would not reach it). A window without an action, or one that stays open long
// after its action, fails the test and is closed.
class Person : public QObject {
public:
    using Action = std::function<void(QWidget*)>;
    explicit Person(int readMs) : m_readMs(readMs)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start(50);
    }
    void on(const char* className, Action a) { m_actions[QByteArray(className)] = std::move(a); }
    // Class names of the windows met, in their order.
    QStringList met;
    // The windows of that class met so far.
    int count(const char* className) const { return met.count(QString::fromLatin1(className)); }
    // Waits until no modal window is open (a person's road step is over).
    bool WaitIdle(int ms = 120000) const
    {
        return WaitFor([] { return !QApplication::activeModalWidget(); }, ms);
    }

protected:
    // A window that hides is done with; shown again (a search window is kept), it is met anew.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_current && event->type() == QEvent::Hide) {
            watched->removeEventFilter(this);
            m_current = nullptr;
        }
        return false;
    }

private:
    void Tick()
    {
        QWidget* d = QApplication::activeModalWidget();
        if (!d)
            return;
        const int level = QThread::currentThread()->loopLevel();
        if (d != m_current) {
            m_current = d;
            d->installEventFilter(this);
            m_level = level;
            m_acted = false;
            m_since.start();
            met << QString::fromLatin1(d->metaObject()->className());
            return;
        }
        m_level = qMin(m_level, level);
        if (level > m_level)
            return;   // the program works in a loop below the window: no click reaches it
        if (m_acted) {
            if (m_since.elapsed() > kWaitMs) {
                ADD_FAILURE() << "the window " << d->metaObject()->className() << " stayed open";
                if (auto* dlg = qobject_cast<QDialog*>(d))
                    dlg->reject();
            }
            return;
        }
        if (m_since.elapsed() < m_readMs)
            return;
        m_acted = true;
        m_since.start();
        const auto it = m_actions.find(QByteArray(d->metaObject()->className()));
        QPointer<QWidget> guard(d);
        if (it == m_actions.end()) {
            ADD_FAILURE() << "unexpected window " << d->metaObject()->className();
            QTimer::singleShot(0, this, [guard] {
                if (auto* dlg = qobject_cast<QDialog*>(guard.data()))
                    dlg->reject();
            });
            return;
        }
        // From the event loop of the window, not from inside this timer's slot.
        Action act = it->second;
        QTimer::singleShot(0, this, [guard, act] {
            if (guard && guard->isVisible())
                act(guard);
        });
    }

    int m_readMs;
    QTimer m_timer;
    QPointer<QWidget> m_current;
    int m_level = 0;
    bool m_acted = false;
    QElapsedTimer m_since;
    std::map<QByteArray, Action> m_actions;
};

// A button of a window, clicked with the mouse.
inline void ClickButton(QWidget* window, const char* name)
{
    auto* b = window->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(b, nullptr) << name;
    ASSERT_TRUE(b->isEnabled()) << name;
    QTest::mouseClick(b, Qt::LeftButton);
}

// The clerk's login window: the password typed, "OK".
inline Person::Action TypePassword(const QString& password)
{
    return [password](QWidget* w) {
        auto* d = static_cast<TF_InputPwd*>(w);
        d->e_passwort->setFocus();
        KeyText(d->e_passwort, password);
        ClickButton(d, "b_ok");
    };
}

// The application search: the record with that id chosen, "Auswählen". A work list of
// policy mode in the same window ("Auswahl - Vorgänge") is closed: not now.
inline Person::Action ChooseRecord(const qint64& id)
{
    return [&id](QWidget* w) {
        auto* d = static_cast<TF_AntragSearch*>(w);
        if (d->windowTitle() != QStringLiteral("Auswahl - Antrag")) {
            ClickButton(d, "b_abbrechen");
            return;
        }
        ASSERT_TRUE(d->mt_antraege.locate(QStringLiteral("Antrag_ID"), id))
            << "record " << id << " not in the search list of " << d->mt_antraege.recordCount() << " rows";
        ClickButton(d, "b_auswahl");
    };
}

// A date as the window's status frame shows it and as the server's record holds it:
// both name the same day (the record's text in the workstation's format,
// "dd.MM.yyyy[ hh:mm[:ss]]").
inline QDate DayOf(const QString& text)
{
    return QDate::fromString(text.trimmed().left(10), QStringLiteral("dd.MM.yyyy"));
}

// The record of the reference server's database as the program stored it.
inline QJsonObject StoredRecord(const TestServer& s, qint64 id)
{
    const auto rows = s.queryDb(QStringLiteral("SELECT Antrag_JSON FROM Antraege WHERE Antrag_ID = ?"), {id});
    if (rows.size() != 1)
        return {};
    return QJsonDocument::fromJson(rows[0][0].toString().toUtf8()).object();
}

// The id of the newest version of the chain that id belongs to.
inline qint64 NewestVersion(const TestServer& s, qint64 id)
{
    const auto rows = s.queryDb(QStringLiteral("SELECT Antrag_ID FROM Antraege WHERE Stamm_ID = "
                                               "(SELECT Stamm_ID FROM Antraege WHERE Antrag_ID = ?) "
                                               "ORDER BY VorgangsNr DESC LIMIT 1"),
                                {id});
    return rows.isEmpty() ? 0 : rows[0][0].toLongLong();
}

// Every date of the status frame that the window shows is the day the server's record
// holds in its field: the letter's print date, the policy's print and dispatch dates.
inline void ExpectShownDatesStored(const QObject* window, const TestServer& s, qint64 id)
{
    SCOPED_TRACE(id);
    QCoreApplication::processEvents();
    EXPECT_EQ(NewestVersion(s, id), id) << "the window holds the newest version";
    const QJsonObject stored = StoredRecord(s, id);
    ASSERT_FALSE(stored.isEmpty()) << "no record " << id << " on the server";
    struct Shown {
        const char* label;
        const char* field;
    };
    for (const Shown& d : {Shown{"lbl_Datum_BegleitscheindruckAnzeige", "Datum_Begleitscheindruck"},
                           Shown{"lbl_PoliceGedrucktAm", "PoliceGedrucktAm"},
                           Shown{"lbl_PoliceVersendetAm", "PoliceVersendetAm"}}) {
        auto* l = Control<QLabel>(window, QString::fromLatin1(d.label));
        ASSERT_NE(l, nullptr) << d.label;
        const QString shown = l->text();
        const QString held = stored.value(QString::fromLatin1(d.field)).toString();
        EXPECT_EQ(DayOf(shown).toString(Qt::ISODate), QDate::currentDate().toString(Qt::ISODate)) << d.label << " shows \"" << shown.toStdString() << '"';
        EXPECT_EQ(DayOf(held).toString(Qt::ISODate), DayOf(shown).toString(Qt::ISODate))
            << d.field << ": the server holds \"" << held.toStdString() << "\", the window shows \"" << shown.toStdString()
            << '"';
    }
}

}  // namespace zl24::test
