// Mail through the reference server (the mail, then each attachment in Base64 lines),
// the mass-run queue, and the filing of generated PDFs into the network folders.
#include "../start/start_fixture.h"

#include "platform/system/system.h"

#include <QRandomGenerator>

using namespace zl24;
using namespace zl24::test;

namespace {

// The same n and seed give the same bytes on each call, so a test can rebuild the expected content
// of a file later instead of keeping it. With n = 0 the array is empty.
QByteArray Bytes(int n, quint32 seed)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator g(seed);
    for (int i = 0; i < n; ++i)
        b[i] = char(g.bounded(256));
    return b;
}

// Checks the line layout of an attachment's "Data": lines of 76 characters joined by
// CR LF, the last one shorter or equal, no break at the end.
void ExpectMimeLayout(const QString& data, int bytes)
{
    // Base64 turns each started group of 3 bytes into 4 characters. 100 bytes make 34 groups and
    // 136 characters, so (136 + 75) / 76 gives 2 lines, the second with 136 - 76 = 60 characters.
    const int chars = (bytes + 2) / 3 * 4;
    // Splitting an empty string would yield one empty line, but an empty attachment must count as
    // zero lines, hence the separate case.
    const QStringList lines = data.isEmpty() ? QStringList() : data.split(QStringLiteral("\r\n"));
    // A failed ASSERT leaves this helper, not the calling test, so the caller goes on to its own
    // checks after the failure is recorded.
    ASSERT_EQ(lines.size(), (chars + 75) / 76) << bytes;
    for (int i = 0; i < lines.size(); ++i) {
        if (i + 1 < lines.size())
            EXPECT_EQ(lines[i].size(), 76) << bytes << " line " << i;
        else
            EXPECT_EQ(lines[i].size(), chars - 76 * i) << bytes;
        // The split takes out CR LF pairs, so a CR or LF still inside a line is a lone one that
        // breaks the layout.
        EXPECT_FALSE(lines[i].contains(u'\n') || lines[i].contains(u'\r'));
    }
    EXPECT_FALSE(data.endsWith(QStringLiteral("\r\n")));
}

}  // namespace

// Each test works with a new client and module from the base fixture, its own temporary folder and
// one newly created application, while the server stays up for the whole suite. The callbacks and
// the presenter collect what the user would have seen, and the server's call log shows what was
// sent.
class Mail : public StartModuleTest {
protected:
    // GoogleTest runs this once before the first test of the suite. The server sits in a static
    // member of the base class that the derived fixtures share, so each suite has to stop its
    // server before another one launches.
    static void SetUpTestSuite() { LaunchServer(); }
    static void TearDownTestSuite() { StopServer(); }

    void SetUp() override
    {
        // Has to come first: it creates the module used below and clears the call log and the
        // faults left by the previous test. The SendAntrag call further down is therefore in the
        // log when a test starts, which is why the tests ask for calls by method name.
        StartModuleTest::SetUp();
        dir = std::make_unique<QTemporaryDir>();
        // The three callbacks write into one list with a prefix, so a test can check their order
        // as well as their texts. They capture this, which holds because TearDown destroys the
        // module before the fixture's members go.
        module->loadingMessage.show = [this](const QString& t) { loading << QStringLiteral("show:") + t; };
        module->loadingMessage.change = [this](const QString& t) { loading << QStringLiteral("change:") + t; };
        module->loadingMessage.hide = [this] { loading << QStringLiteral("hide"); };
        // The application the mails belong to (the server takes mails for its applications only).
        ASSERT_TRUE(module->Server().SendAntrag(0, QJsonObject{{QStringLiteral("name"), QStringLiteral("Muster")}}, QJsonArray{},
                                                QJsonObject{}, 1, QStringLiteral("0123456789"), false, antragId, 0));
    }
    // Writes a file below the test's folder and returns its full path. The name may contain a
    // subfolder, as in "sub/Anlage.pdf", since WriteBytes creates missing parent folders.
    QString File(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir->path() + u'/' + name;
        WriteBytes(path, bytes);
        return path;
    }
    // Varies just the attachments, the quiet flag and the recipient. The other values are fixed,
    // and the first test compares them literally with what the server logged, so a change here
    // needs the same change there.
    bool Send(const QStringList& files, bool quiet = false, const QString& to = QStringLiteral("kunde@example.org"))
    {
        return module->SendEmail(antragId, to, QStringLiteral("cc@example.org"), QStringLiteral("Betreff äöü"),
                                 QStringLiteral("<p>Hallo & Tschüss</p>"), files, QStringLiteral("002_Police"), quiet);
    }

    std::unique_ptr<QTemporaryDir> dir;
    // Filled by SendAntrag in SetUp with the id of the new application. Send passes it as the
    // owner of the mail.
    qint64 antragId = 0;
    QStringList loading;
    RecordingPresenter messages;
};

// Calls the encoder directly as a static method, so this test needs neither a server nor a module.
TEST(MailData, Base64LinesOf76JoinedByCrLf)
{
    struct Case {
        int bytes;
        QList<int> lineLengths;
    };
    // The sizes sit around the line limit. 57 bytes are 19 groups and fill one line of 76 exactly,
    // with no break after it; one byte more starts a second line of 4 characters. 114 and 115
    // repeat this for the second line, and 0 bytes give no line at all.
    const Case cases[] = {{0, {}}, {1, {4}}, {57, {76}}, {58, {76, 4}}, {100, {76, 60}}, {114, {76, 76}}, {115, {76, 76, 4}}};
    for (const Case& c : cases) {
        const QByteArray bytes = Bytes(c.bytes, quint32(c.bytes) + 1);
        const QString data = Tdm_start::EncodeAttachmentData(bytes);
        QList<int> lengths;
        if (!data.isEmpty())
            for (const QString& l : data.split(QStringLiteral("\r\n")))
                lengths << int(l.size());
        EXPECT_EQ(lengths, c.lineLengths) << c.bytes;
        // The layout check alone would accept wrong content of the right length, so the breaks are
        // taken out and the decoded bytes compared with the input.
        QString joined = data;
        joined.remove(QStringLiteral("\r\n"));
        EXPECT_EQ(QByteArray::fromBase64(joined.toLatin1()), bytes) << c.bytes;
    }
}

TEST_F(Mail, WithoutAttachmentsTheMailGoesOutAtOnce)
{
    ASSERT_TRUE(Send({}));
    const QJsonArray prep = Calls(QStringLiteral("PrepareEmail"));
    ASSERT_EQ(prep.size(), 1);
    const QJsonArray a = prep.at(0).toObject().value(QStringLiteral("args")).toArray();
    // The sixth argument is true when no attachment follows, which lets the server send the mail
    // at once. With attachments it is false, as the next test checks.
    EXPECT_EQ(a, (QJsonArray{int(antragId), QStringLiteral("kunde@example.org"), QStringLiteral("cc@example.org"),
                             QStringLiteral("Betreff äöü"), QStringLiteral("<p>Hallo & Tschüss</p>"), true,
                             QStringLiteral("002_Police")}));
    EXPECT_TRUE(Calls(QStringLiteral("PrepareAttachment")).isEmpty());
    EXPECT_EQ(loading, (QStringList{QStringLiteral("show:Versende Email"), QStringLiteral("hide")}));
    EXPECT_TRUE(messages.texts().isEmpty());

    // Emptied so that the check after the quiet send sees nothing of the first send, which did
    // show and hide the wait message.
    loading.clear();
    ASSERT_TRUE(Send({}, true));
    EXPECT_TRUE(loading.isEmpty()) << "quiet: no wait message";
}

TEST_F(Mail, AttachmentsFollowInOrderWithNameAndBytes)
{
    const QByteArray first = Bytes(100, 1);
    const QByteArray second = Bytes(5000, 2);
    const QString p1 = File(QStringLiteral("Police 4711.pdf"), first);
    // Lies in a subfolder on purpose: the server must receive the bare file name "Anlage.pdf",
    // without the folder.
    const QString p2 = File(QStringLiteral("sub/Anlage.pdf"), second);
    ASSERT_TRUE(Send({p1, p2})) << messages.lastText().toStdString();

    const QJsonArray prep = Calls(QStringLiteral("PrepareEmail"));
    ASSERT_EQ(prep.size(), 1);
    EXPECT_FALSE(prep.at(0).toObject().value(QStringLiteral("args")).toArray().at(5).toBool());
    const QJsonArray att = Calls(QStringLiteral("PrepareAttachment"));
    ASSERT_EQ(att.size(), 2);
    // The log numbers the calls over all methods in "seq". Comparing the numbers proves that the
    // mail was prepared before its first attachment was passed on.
    EXPECT_LT(prep.at(0).toObject().value(QStringLiteral("seq")).toInteger(),
              att.at(0).toObject().value(QStringLiteral("seq")).toInteger());
    const QStringList names{QStringLiteral("Police 4711.pdf"), QStringLiteral("Anlage.pdf")};
    const QList<QByteArray> contents{first, second};
    qint64 mailId = 0;
    for (int i = 0; i < 2; ++i) {
        const QJsonArray a = att.at(i).toObject().value(QStringLiteral("args")).toArray();
        // The id is not known to the test beforehand. The first attachment supplies it, and the
        // second one must then carry the same id.
        if (i == 0)
            mailId = a.at(0).toInteger();
        EXPECT_GT(a.at(0).toInteger(), 0);
        EXPECT_EQ(a.at(0).toInteger(), mailId);
        EXPECT_EQ(a.at(1).toString(), names[i]);
        const QJsonObject obj = a.at(2).toObject();
        // The attachment object holds the content under "Data" and no other key; the file name
        // travels as an argument of its own.
        EXPECT_EQ(obj.keys(), QStringList{QStringLiteral("Data")});
        const QString data = obj.value(QStringLiteral("Data")).toString();
        ExpectMimeLayout(data, int(contents[i].size()));
        QString joined = data;
        joined.remove(QStringLiteral("\r\n"));
        EXPECT_EQ(QByteArray::fromBase64(joined.toLatin1()), contents[i]);
    }
    // The 100-byte file: two lines of 76 and 60 characters.
    EXPECT_EQ(att.at(0).toObject().value(QStringLiteral("args")).toArray().at(2).toObject().value(QStringLiteral("Data"))
                  .toString()
                  .indexOf(QStringLiteral("\r\n")),
              76);
}

TEST_F(Mail, LineLayoutThroughTheServerForSmallAndLargeFiles)
{
    QStringList files;
    // Covers an empty file, a line filled exactly, one byte more, and 1 MiB. The last one makes
    // 1398104 characters, which are 18396 full lines and a last one of 8.
    const QList<int> sizes{0, 57, 58, 100, 1024 * 1024};
    // The seed n + 7 must be the same as in the comparison at the end of the test, which generates
    // the bytes a second time.
    for (int n : sizes)
        files << File(QStringLiteral("f%1.bin").arg(n), Bytes(n, quint32(n) + 7));
    ASSERT_TRUE(Send(files, true)) << messages.lastText().toStdString();
    const QJsonArray att = Calls(QStringLiteral("PrepareAttachment"));
    ASSERT_EQ(att.size(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        const QJsonObject call = att.at(i).toObject();
        // Holds for the empty file too: it is still passed on as an attachment, with empty data,
        // and accepted.
        EXPECT_EQ(call.value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
        const QString data =
            call.value(QStringLiteral("args")).toArray().at(2).toObject().value(QStringLiteral("Data")).toString();
        ExpectMimeLayout(data, sizes[i]);
        QString joined = data;
        joined.remove(QStringLiteral("\r\n"));
        EXPECT_EQ(QByteArray::fromBase64(joined.toLatin1()), Bytes(sizes[i], quint32(sizes[i]) + 7)) << sizes[i];
    }
}

TEST_F(Mail, ErrorOnTheSecondAttachmentStopsTheMail)
{
    const QStringList files{File(QStringLiteral("a.pdf"), "A"), File(QStringLiteral("b.pdf"), "B"),
                            File(QStringLiteral("c.pdf"), "C")};
    // The fault hits the second call from now on, so a.pdf goes through and b.pdf fails.
    AddFault(QStringLiteral("PrepareAttachment"), 2, QStringLiteral("error"), QStringLiteral("Platte voll"));
    EXPECT_FALSE(Send(files));
    // The failed call is logged as well. The count stays at 2 because c.pdf is not tried after the
    // error.
    EXPECT_EQ(Calls(QStringLiteral("PrepareAttachment")).size(), 2);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Fehler beim Versenden der Email: Platte voll"));
    // The wait message has to be closed on the failure path too, otherwise it would stay on the
    // screen.
    EXPECT_EQ(loading.last(), QStringLiteral("hide"));
}

TEST_F(Mail, RefusedAttachmentFailsTheMailWithTheServersReason)
{
    const QStringList files{File(QStringLiteral("a.pdf"), "A"), File(QStringLiteral("b.pdf"), "B")};
    // Here the call itself succeeds but answers false, unlike the "error" fault above. The user
    // must still get the server's reason, and the second file must not follow.
    AddFault(QStringLiteral("PrepareAttachment"), 1, QStringLiteral("false"), QStringLiteral("Anhang zu groß"));
    // Quiet suppresses the wait message but not the error message, which is checked below.
    EXPECT_FALSE(Send(files, true));
    EXPECT_EQ(Calls(QStringLiteral("PrepareAttachment")).size(), 1);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Fehler beim Versenden der Email: Anhang zu groß"));
}

TEST_F(Mail, MailIdZeroIsARefusal)
{
    const QStringList files{File(QStringLiteral("a.pdf"), "A")};
    // The recipient has no at sign, so the server refuses the mail itself and no fault needs to be
    // injected.
    EXPECT_FALSE(Send(files, false, QStringLiteral("ohne-at-zeichen")));
    EXPECT_TRUE(Calls(QStringLiteral("PrepareAttachment")).isEmpty());
    // A refusal by mail id carries no text, so the module fetches the reason with one further call
    // and puts it into the message.
    EXPECT_EQ(Calls(QStringLiteral("GetLastErrorMessage")).size(), 1);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.lastText(),
              QStringLiteral("Fehler beim Versenden der Email: Die E-Mail hat keinen gültigen Empfänger."));
}

TEST_F(Mail, MissingAttachmentFailsBeforeAnythingIsSent)
{
    // The good file comes first on purpose. Were the files read one by one while sending, the mail
    // would already be on the server when the missing one is noticed.
    const QStringList files{File(QStringLiteral("a.pdf"), "A"), dir->path() + QStringLiteral("/fehlt.pdf")};
    EXPECT_FALSE(Send(files));
    EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Versenden der Email: ")));
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("fehlt.pdf")));
}

TEST_F(Mail, TransportErrorOfPrepareEmail)
{
    // The connection breaks without a text from the server, so the check below covers just the
    // fixed beginning of the message.
    AddFault(QStringLiteral("PrepareEmail"), 1, QStringLiteral("drop"));
    EXPECT_FALSE(Send({}, true));
    ASSERT_EQ(messages.texts().size(), 1) << "shown also when quiet";
    EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Versenden der Email: ")));
}

TEST_F(Mail, SendEmailDirectUsesTheResolvedDefinition)
{
    // Here just the name of the definition is given. The module asks the server for it with
    // GetEmail and sends the mail with the recipient found there; having no attachments, it is
    // complete at once.
    ASSERT_TRUE(module->SendEmailDirect(0, QStringLiteral("010_Revision_Rueckzahlung")))
        << messages.lastText().toStdString();
    EXPECT_EQ(Args(QStringLiteral("GetEmail")), (QJsonArray{QStringLiteral("010_Revision_Rueckzahlung"), 0}));
    const QJsonArray a = Args(QStringLiteral("PrepareEmail"));
    ASSERT_EQ(a.size(), 7);
    EXPECT_EQ(a.at(1).toString(), QStringLiteral("revision@quintara.example"));
    EXPECT_TRUE(a.at(5).toBool());
    EXPECT_EQ(a.at(6).toString(), QStringLiteral("010_Revision_Rueckzahlung"));
    EXPECT_EQ(loading.first(), QStringLiteral("show:Versende Email"));

    // A definition the server does not resolve ends silently.
    ClearCalls();
    // The failed lookup must show nothing, so the list has to be empty before the call for the
    // last check to mean anything.
    messages.clear();
    EXPECT_FALSE(module->SendEmailDirect(0, QStringLiteral("GIBT_ES_NICHT")));
    EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty());
}

// ---------------------------------------------------------------------------------
// The mass-run queue.
class MailQueue : public Mail {
protected:
    // Gives this suite a server of its own, so the mails sent by the other mail tests are not on
    // it.
    static void SetUpTestSuite() { LaunchServer(); }
    static void TearDownTestSuite() { StopServer(); }

    // Adds a row as a mass run would leave it, without touching the fields for the result: sent
    // flag, error text and mail id. The subject contains the name, so a test can tell from the
    // server's log which row was sent. The application is 0 unless a test changes it afterwards.
    void AddRow(const QString& name, bool versand, const QString& anhang, const QString& to = QStringLiteral("a@b.example"))
    {
        MemTable& t = module->mt_erzeugte_dokumente;
        t.append();
        t[QStringLiteral("Name")].setValue(name);
        t[QStringLiteral("Antrag_ID")].setAsInteger(0);
        t[QStringLiteral("Email_Versand")].setAsBoolean(versand);
        t[QStringLiteral("Email_Empfaenger")].setValue(to);
        t[QStringLiteral("Email_Betreff")].setValue(QStringLiteral("Betreff ") + name);
        t[QStringLiteral("Email_Body")].setValue(QStringLiteral("Text"));
        t[QStringLiteral("Email_Anhang")].setValue(anhang);
        t[QStringLiteral("Email_ID")].setValue(QStringLiteral("002_Police"));
        t.post();
    }
    // Moves the table to the row found and leaves it there. Code after a call may therefore read
    // further fields of the same row.
    bool Sent(const QString& name)
    {
        MemTable& t = module->mt_erzeugte_dokumente;
        EXPECT_TRUE(t.locate(QStringLiteral("Name"), name));
        return t[QStringLiteral("EMail_Versendet")].asBoolean();
    }
};

TEST_F(MailQueue, SendsMarkedRowsCountingOverTheWholeTable)
{
    const QString a1 = File(QStringLiteral("eins.pdf"), "1");
    const QString a3 = File(QStringLiteral("drei.pdf"), "3");
    const QString a2 = File(QStringLiteral("zwei.pdf"), "2");
    AddRow(QStringLiteral("eins"), true, a1);
    AddRow(QStringLiteral("zwei"), false, a2);
    AddRow(QStringLiteral("drei"), true, a3);

    EXPECT_TRUE(module->SendTempEmails()) << messages.lastText().toStdString();
    // The first number counts the mails being sent, the second the rows of the table. With three
    // rows and the middle one unmarked, the texts run "1 von 3" and "2 von 3", and "3 von 3" does
    // not appear.
    EXPECT_EQ(loading, (QStringList{QStringLiteral("show:Versende E-Mails"), QStringLiteral("change:Versende E-Mail 1 von 3"),
                                    QStringLiteral("change:Versende E-Mail 2 von 3"), QStringLiteral("hide")}));
    // The base fixture replaces the module's pause with a recorder, so the two seconds per mail
    // are noted and not waited for. The unmarked row causes no pause.
    EXPECT_EQ(pauses, (QList<int>{2000, 2000}));
    const QJsonArray prep = Calls(QStringLiteral("PrepareEmail"));
    ASSERT_EQ(prep.size(), 2);
    EXPECT_EQ(prep.at(0).toObject().value(QStringLiteral("args")).toArray().at(3).toString(), QStringLiteral("Betreff eins"));
    EXPECT_EQ(prep.at(1).toObject().value(QStringLiteral("args")).toArray().at(3).toString(), QStringLiteral("Betreff drei"));
    const QJsonArray att = Calls(QStringLiteral("PrepareAttachment"));
    ASSERT_EQ(att.size(), 2);
    EXPECT_EQ(att.at(0).toObject().value(QStringLiteral("args")).toArray().at(1).toString(), QStringLiteral("eins.pdf"));

    EXPECT_TRUE(Sent(QStringLiteral("eins")));
    EXPECT_FALSE(Sent(QStringLiteral("zwei")));
    EXPECT_TRUE(Sent(QStringLiteral("drei")));
    // The file of a row is deleted once its mail is out, so a wrongly set sent flag would lose the
    // document for a later run.
    EXPECT_FALSE(QFileInfo::exists(a1));
    EXPECT_FALSE(QFileInfo::exists(a3));
    EXPECT_TRUE(QFileInfo::exists(a2)) << "a row without mail keeps its file";
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(MailQueue, FailedRowStaysUnmarkedKeepsItsFileAndIsSentAgainLater)
{
    const QString a1 = File(QStringLiteral("eins.pdf"), "1");
    const QString a2 = File(QStringLiteral("zwei.pdf"), "2");
    AddRow(QStringLiteral("eins"), true, a1);
    AddRow(QStringLiteral("zwei"), true, a2);
    // Stands after the failing row and has no attachment. It shows both that the run goes on after
    // a failure and that a row without a file can be sent.
    AddRow(QStringLiteral("ohne"), true, QString());
    AddFault(QStringLiteral("PrepareEmail"), 2, QStringLiteral("error"), QStringLiteral("Postfach voll"));

    EXPECT_FALSE(module->SendTempEmails());
    EXPECT_TRUE(Sent(QStringLiteral("eins")));
    EXPECT_FALSE(Sent(QStringLiteral("zwei")));
    EXPECT_TRUE(Sent(QStringLiteral("ohne")));
    EXPECT_FALSE(QFileInfo::exists(a1));
    EXPECT_TRUE(QFileInfo::exists(a2)) << "the attachment of a failed mail is kept";
    EXPECT_EQ(messages.lastText(), QStringLiteral("Fehler beim Versenden der Email: Postfach voll"));
    EXPECT_EQ(loading.last(), QStringLiteral("hide"));

    // A second run sends only the failed mail, with its attachment.
    ClearCalls();
    loading.clear();
    // The fault applied to the second call alone, so the same mail now goes through without
    // clearing the faults.
    EXPECT_TRUE(module->SendTempEmails());
    const QJsonArray prep = Calls(QStringLiteral("PrepareEmail"));
    ASSERT_EQ(prep.size(), 1);
    EXPECT_EQ(prep.at(0).toObject().value(QStringLiteral("args")).toArray().at(3).toString(), QStringLiteral("Betreff zwei"));
    EXPECT_EQ(Calls(QStringLiteral("PrepareAttachment")).size(), 1);
    EXPECT_TRUE(Sent(QStringLiteral("zwei")));
    EXPECT_FALSE(QFileInfo::exists(a2));
    // The total is still the number of rows in the table, although two of the three were already
    // sent.
    EXPECT_TRUE(loading.contains(QStringLiteral("change:Versende E-Mail 1 von 3")));
}

// A mail went out, but the answer to its attachment was lost: its row keeps the server's
// mail id and is retried. While the server's list of mails cannot be read, the retry must
// not take that for "no such mail" (that would send the mail a second time): the row fails
// and nothing is sent. Once the list can be read, the row is found sent, without a new mail.
TEST_F(MailQueue, ARetryWhileTheServersMailListCannotBeReadSendsNothing)
{
    // Counts the sent mails of application 0, the one AddRow enters. It calls GetEmailListe
    // itself, so it is logged and would use up a fault set for that method. It must therefore run
    // before ClearCalls and AddFault, or after the call count has been checked.
    auto sentOnServer = [&] {
        DataSetListPtr list = module->Server().GetEmailListe(0);
        MemTable* mails = list->table(0);
        int n = 0;
        for (mails->first(); !mails->eof(); mails->next())
            n += mails->fieldByName(QStringLiteral("Status_TXT")).asString() == QStringLiteral("Gesendet");
        return n;
    };
    auto fehler = [&] {
        MemTable& t = module->mt_erzeugte_dokumente;
        EXPECT_TRUE(t.locate(QStringLiteral("Name"), QStringLiteral("eins")));
        return t[QStringLiteral("Fehler")].asString();
    };
    // Four ways for the list to be unreadable: two where the call fails and two where it succeeds
    // with an unusable answer. For "answer" the text is the reply the server gives instead of the
    // real one.
    const struct {
        const char* what;
        const char* action;
        const char* text;
    } cases[] = {
        {"server error", "error", "Liste gestört"},
        {"connection dropped", "drop", ""},
        {"answer without a list", "answer", "[[]]"},
        {"answer that is no list", "answer", "[\"kaputt\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows are looked up by name and each round uses the same name, so the row of the
        // previous round has to go first.
        module->mt_erzeugte_dokumente.emptyTable();
        const QString anhang = File(QStringLiteral("eins.pdf"), "1");
        AddRow(QStringLiteral("eins"), true, anhang);
        // The server keeps its mails from round to round, so the checks compare with this starting
        // value and not with a fixed number.
        const int before = sentOnServer();
        ClearFaults();
        // The server carries out the call and just its answer is lost. The module has to report a
        // failure although the mail is complete and sent, as the count below confirms.
        AddFault(QStringLiteral("PrepareAttachment"), 1, QStringLiteral("dropanswer"));
        EXPECT_FALSE(module->SendTempEmails());
        EXPECT_FALSE(Sent(QStringLiteral("eins")));
        // Reads the row that Sent has just located. The stored id is what lets the next run ask
        // the server about this mail instead of preparing a new one.
        EXPECT_GT(module->mt_erzeugte_dokumente[QStringLiteral("Email_Server_ID")].asLargeInt(), 0);
        ASSERT_EQ(sentOnServer(), before + 1) << "the mail went out";

        ClearCalls();
        messages.clear();
        AddFault(QStringLiteral("GetEmailListe"), 1, QLatin1String(c.action), QString::fromUtf8(c.text));
        Tdm_start::TempEmailBilanz bilanz;
        EXPECT_FALSE(module->SendTempEmails(bilanz));
        // Must stay before the next use of sentOnServer, which would add a call of its own to the
        // log.
        EXPECT_EQ(Calls(QStringLiteral("GetEmailListe")).size(), 1);
        EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
        EXPECT_TRUE(Calls(QStringLiteral("PrepareAttachment")).isEmpty());
        EXPECT_FALSE(Sent(QStringLiteral("eins")));
        EXPECT_TRUE(QFileInfo::exists(anhang)) << "kept for the next attempt";
        // The row counts as marked but not as sent, and there is one error text, which names the
        // application and the recipient from AddRow.
        EXPECT_EQ(bilanz.markiert, 1);
        EXPECT_EQ(bilanz.versendet, 0);
        ASSERT_EQ(bilanz.fehler.size(), 1);
        EXPECT_TRUE(bilanz.fehler[0].startsWith(QStringLiteral("Antrag 0 (a@b.example): "))) << bilanz.fehler[0].toStdString();
        EXPECT_TRUE(fehler().startsWith(QStringLiteral("E-Mail nicht versendet: "))) << fehler().toStdString();
        ASSERT_EQ(messages.texts().size(), 1);
        EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Versenden der Email: ")));
        EXPECT_EQ(sentOnServer(), before + 1);

        ClearCalls();
        // The fault on the list was used up by the previous run, so the list can be read now. The
        // same bilanz is passed again and must no longer show the earlier failure.
        EXPECT_TRUE(module->SendTempEmails(bilanz));
        EXPECT_TRUE(bilanz.alleVersendet());
        EXPECT_TRUE(Sent(QStringLiteral("eins")));
        EXPECT_TRUE(fehler().isEmpty()) << fehler().toStdString();
        EXPECT_TRUE(Calls(QStringLiteral("PrepareEmail")).isEmpty());
        EXPECT_EQ(sentOnServer(), before + 1) << "one mail, never a second";
    }
}

// A restarted run with two rows of one application and the same texts: one row kept the
// id of its mail, which waits on the server for its attachment; the other lost its id
// (its mail never reached the server, or reached it after the first one). Each row's
// document goes out in a mail of its own; the lost row never takes the other's mail.
TEST_F(MailQueue, ALostMailIdNeverTakesTheWaitingMailOfAnotherRow)
{
    const qint64 antrag = antragId;
    const QString to = QStringLiteral("a@b.example");
    // Both rows share application, recipient, subject and body, so a search by these values finds
    // the waiting mail of the other row as well. The stored id is what tells them apart.
    const QString betreff = QStringLiteral("Ihr Vertragsdokument");
    const QString body = QStringLiteral("<p>Anbei</p>");
    for (const bool verlorenAufDemServer : {false, true}) {
        SCOPED_TRACE(verlorenAufDemServer ? "lost mail on the server" : "lost mail never prepared");
        MemTable& t = module->mt_erzeugte_dokumente;
        if (!t.active())
            t.open();
        t.emptyTable();
        // Prepared as not complete, so the server keeps the mail waiting for an attachment, as
        // after a run that was cut off between the two calls.
        const qint64 gespeichert = module->Server().PrepareEmail(antrag, to, QString(), betreff, body, false,
                                                                 QStringLiteral("002_Police"));
        ASSERT_GT(gespeichert, 0);
        qint64 verloren = 0;
        if (verlorenAufDemServer) {
            verloren = module->Server().PrepareEmail(antrag, to, QString(), betreff, body, false, QStringLiteral("002_Police"));
            // The later mail gets the higher id, which makes this the case where the lost mail
            // reached the server after the stored one.
            ASSERT_GT(verloren, gespeichert);
        }
        const QString pdfVerloren = File(QStringLiteral("verloren.pdf"), "%PDF verloren");
        const QString pdfGespeichert = File(QStringLiteral("gespeichert.pdf"), "%PDF gespeichert");
        // The row with the lost id, entered as -1, comes first. When it is handled, the stored
        // mail of the second row is still waiting and could be taken by mistake.
        for (const auto& [name, anhang, id] : {std::tuple{QStringLiteral("verloren"), pdfVerloren, qint64(-1)},
                                              std::tuple{QStringLiteral("gespeichert"), pdfGespeichert, gespeichert}}) {
            AddRow(name, true, anhang, to);
            // AddRow has already posted the row with application 0 and a subject of its own, so
            // these values are overwritten to make both rows alike.
            t.edit();
            t[QStringLiteral("Antrag_ID")].setAsInteger(antrag);
            t[QStringLiteral("Email_Betreff")].setValue(betreff);
            t[QStringLiteral("Email_Body")].setValue(body);
            t[QStringLiteral("Email_Server_ID")].setAsInteger(id);
            t.post();
        }
        // Removes the PrepareEmail calls made directly above, so the count at the end covers just
        // those of the run.
        ClearCalls();

        EXPECT_TRUE(module->SendTempEmails()) << messages.lastText().toStdString();
        EXPECT_TRUE(Sent(QStringLiteral("verloren")));
        EXPECT_TRUE(Sent(QStringLiteral("gespeichert")));
        // Which mail each document was attached to.
        QHash<QString, qint64> mailOf;
        for (const auto& c : Calls(QStringLiteral("PrepareAttachment"))) {
            const QJsonArray a = c.toObject().value(QStringLiteral("args")).toArray();
            // Maps the file name to the mail id. A second upload of the same file would replace
            // its entry, so a size of 2 means that both documents were attached.
            mailOf.insert(a.at(1).toString(), a.at(0).toInteger());
        }
        ASSERT_EQ(mailOf.size(), 2) << QStringList(mailOf.keys()).join(u'|').toStdString();
        EXPECT_EQ(mailOf.value(QStringLiteral("gespeichert.pdf")), gespeichert);
        EXPECT_NE(mailOf.value(QStringLiteral("verloren.pdf")), gespeichert);
        if (verlorenAufDemServer)
            EXPECT_EQ(mailOf.value(QStringLiteral("verloren.pdf")), verloren);
        // If the lost mail is on the server, the row picks it up again and no new mail is
        // prepared. If it never got there, exactly one is prepared for that row.
        EXPECT_EQ(Calls(QStringLiteral("PrepareEmail")).size(), verlorenAufDemServer ? 0 : 1);
        // Nothing of the run is left waiting on the server.
        DataSetListPtr list = module->Server().GetEmailListe(antrag);
        // Looks at all mails of the application, including those of the first round. One still
        // waiting would mean that a mail was prepared and then left without its document.
        MemTable* mails = list->table(0);
        for (mails->first(); !mails->eof(); mails->next())
            EXPECT_EQ(mails->fieldByName(QStringLiteral("Status_TXT")).asString(), QStringLiteral("Gesendet"))
                << mails->fieldByName(QStringLiteral("Email_ID")).asLargeInt();
    }
}

// ---------------------------------------------------------------------------------
// Filing of generated documents into the folders named by the parameters.
class Filing : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filing works on local folders, so the module gets no client and these tests need no
        // server.
        module = std::make_unique<Tdm_start>(nullptr, false);
        const QString root = dir.path();
        auto folder = [&](const char* name, bool create) {
            const QString p = root + u'/' + QLatin1String(name);
            if (create)
                QDir().mkpath(p);
            return p;
        };
        module->Pfad_Begleitschein = folder("begleitscheine", true);
        module->Pfad_Policierung = folder("policen", true);
        module->Pfad_Policierung_Rechnungszahler = folder("rechnungszahler", true);
        module->Pfad_Policierung_Kuendigung = folder("kuendigung", true);
        module->Pfad_Policierung_Poststelle = folder("poststelle", true);
        module->Pfad_Policierung_Rueckzahlung = folder("rueckzahlung", true);
        // The source lies in "out" beside the target folders. Filed skips that folder, otherwise
        // the original would count as a filed copy.
        pdf = root + QStringLiteral("/out/PK-P-Neu 4711.pdf");
        WriteBytes(pdf, "%PDF-1.4 neu");

        antrag.setFieldDefs({{QStringLiteral("Zahlart"), FieldType::Int32},
                             {QStringLiteral("Ausfertigungsgrund"), FieldType::Int32},
                             {QStringLiteral("IstPolicenversandPerEmail"), FieldType::Int16},
                             {QStringLiteral("Erstbeitrag"), FieldType::Float}});
        antrag.open();
    }
    // Replaces the table's content with a single posted row, so the decision depends on these four
    // values and on nothing from an earlier call.
    void Set(int zahlart, int grund, int versand, double erstbeitrag)
    {
        antrag.emptyTable();
        antrag.append();
        antrag[QStringLiteral("Zahlart")].setAsInteger(zahlart);
        antrag[QStringLiteral("Ausfertigungsgrund")].setAsInteger(grund);
        antrag[QStringLiteral("IstPolicenversandPerEmail")].setAsInteger(versand);
        antrag[QStringLiteral("Erstbeitrag")].setAsFloat(erstbeitrag);
        antrag.post();
    }
    // The folders (by their last name) that hold the document.
    QStringList Filed()
    {
        QStringList out;
        // Reads the folders from the disk and not from the module's paths, so a copy in a wrong
        // folder shows up too. The result is sorted by name.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (name != QLatin1String("out") && QFileInfo::exists(dir.path() + u'/' + name + QStringLiteral("/PK-P-Neu 4711.pdf")))
                out << name;
        return out;
    }

    // Declared first and so destroyed last: the folders are removed after the module is gone.
    QTemporaryDir dir;
    std::unique_ptr<Tdm_start> module;
    MemTable antrag;
    QString pdf;
    RecordingPresenter messages;
};

TEST_F(Filing, DecisionTable)
{
    struct Case {
        TDruckTyp kind;
        int zahlart, grund, versand;
        double erstbeitrag;
        QStringList folders;
    };
    const QString P = QStringLiteral("policen"), R = QStringLiteral("rechnungszahler"), K = QStringLiteral("kuendigung"),
                  S = QStringLiteral("poststelle"), Z = QStringLiteral("rueckzahlung"), B = QStringLiteral("begleitscheine");
    // A policy goes to P in each case. Zahlart 1 adds R and keeps K out; otherwise 14 and 28 add
    // K. S needs versand 2 and one of the reasons 4, 10 or 14. Z needs an amount below zero: -0.01
    // is enough, 0.0 is not. The accompanying slip goes to B alone, the other two kinds nowhere.
    const Case cases[] = {
        {dtPolice, 1, 14, 2, -10.0, {P, S, R, Z}},   // invoice payer wins over the ending reason
        {dtPolice, 2, 14, 1, 5.0, {K, P}},
        {dtPolice, 2, 28, 2, 0.0, {K, P}},           // 28 ends the contract but goes not by post
        {dtPolice, 2, 0, 2, 0.0, {P}},
        {dtPolice, 2, 4, 2, 0.0, {P, S}},
        {dtPolice, 2, 4, 1, 0.0, {P}},
        {dtPolice, 2, 10, 2, -0.01, {P, S, Z}},
        {dtPolice, 1, 0, 1, 12.0, {P, R}},
        {dtBegleitschein, 1, 14, 2, -10.0, {B}},
        {dtAntrag, 1, 14, 2, -10.0, {}},
        {dtAngebot, 1, 14, 2, -10.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " zahlart " << c.zahlart << " grund " << c.grund
                                        << " versand " << c.versand << " erstbeitrag " << c.erstbeitrag);
        // Copies from the previous case would otherwise be counted for this one.
        for (const QString& f : {P, R, K, S, Z, B})
            QFile::remove(dir.path() + u'/' + f + QStringLiteral("/PK-P-Neu 4711.pdf"));
        Set(c.zahlart, c.grund, c.versand, c.erstbeitrag);
        module->SavePolicenDokumente(c.kind, antrag, pdf);
        QStringList expected = c.folders;
        // The table lists the folders in the order of the rules, while Filed returns them by name.
        expected.sort();
        EXPECT_EQ(Filed(), expected);
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(Filing, ExistingCopyIsReplaced)
{
    const QString old = module->Pfad_Policierung + QStringLiteral("/PK-P-Neu 4711.pdf");
    // The old content is longer than the new one, so a copy that wrote over it without cutting it
    // off would leave a rest and fail the comparison.
    WriteBytes(old, "%PDF-1.4 alt und länger");
    Set(2, 0, 1, 0);
    module->SavePolicenDokumente(dtPolice, antrag, pdf);
    EXPECT_EQ(ReadBytes(old), QByteArray("%PDF-1.4 neu"));
}

TEST_F(Filing, MissingConfiguredFolderIsReportedOthersAreFiled)
{
    QDir(module->Pfad_Policierung_Poststelle).removeRecursively();
    module->Pfad_Policierung_Rueckzahlung.clear();   // not configured: nothing to say
    // These values ask for three folders: policen, poststelle and rueckzahlung. One is configured
    // but missing and one is not configured, so one copy and one warning remain.
    Set(2, 4, 2, -20.0);
    module->SavePolicenDokumente(dtPolice, antrag, pdf);
    EXPECT_EQ(Filed(), QStringList{QStringLiteral("policen")});
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.requests().back().type, MsgType::Warning);
    EXPECT_TRUE(messages.lastText().contains(module->Pfad_Policierung_Poststelle));
    EXPECT_TRUE(messages.lastText().contains(QStringLiteral("PK-P-Neu 4711.pdf")));
}

TEST_F(Filing, FailedCopyRaisesAndKeepsEarlierCopies)
{
    // The target name is taken by a folder, so the copy cannot be written there.
    QDir().mkpath(module->Pfad_Policierung_Rechnungszahler + QStringLiteral("/PK-P-Neu 4711.pdf"));
    // Asks for policen, rechnungszahler and rueckzahlung. The second copy fails, so the first must
    // remain and the third must not be made, which also fixes the order of filing.
    Set(1, 0, 1, -5.0);
    try {
        module->SavePolicenDokumente(dtPolice, antrag, pdf);
        // Reached when no exception came. Without this line the test would pass over a failure
        // that was swallowed.
        ADD_FAILURE() << "filed";
    } catch (const FileError& e) {
        // The reason in German, as every file message says it (not "Invalid argument").
        const QString text = QString::fromUtf8(e.what());
        // 16 is the length of "kopiert werden: ", so the reason is what follows that phrase. A
        // change to the phrase needs a change to this number.
        const QString reason = text.mid(text.lastIndexOf(QStringLiteral("kopiert werden: ")) + 16);
        EXPECT_TRUE(text.contains(QStringLiteral("/PK-P-Neu 4711.pdf\" kopiert werden: "))) << text.toStdString();
        // Which of the two codes a copy onto a folder ends with can differ, so the German text of
        // either one is accepted.
        EXPECT_TRUE(reason == SystemErrorText(EINVAL) || reason == SystemErrorText(EISDIR)) << text.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(module->Pfad_Policierung + QStringLiteral("/PK-P-Neu 4711.pdf")));
    EXPECT_FALSE(QFileInfo::exists(module->Pfad_Policierung_Rueckzahlung + QStringLiteral("/PK-P-Neu 4711.pdf")));
}
