#include "DeaccessionCommandTest.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "Date.h"
#include "DbError.h"
#include "File.h"
#include "ForwardingFile.h"
#include "RegisterFixture.h"
#include "ScopedFileSystem.h"
#include "ufrmVessaroTool.h"

namespace {

// Fails every write to MASTER.DBF, so that a run fails in its delete step, after its
// copy is in JOSEKI.DBF.
class MasterWriteFails : public db::FileSystem {
  public:
    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        class Failing : public testsupport::ForwardingFile {
          public:
            using ForwardingFile::ForwardingFile;
            void writeAt(std::uint64_t, db::BytesView) override {
                throw db::DbError("ファイル " + path().string() + " に書き込めません");
            }
        };
        auto file = db::FileSystem::system().open(path, mode);
        if (path.filename() != "MASTER.DBF") return file;
        return std::make_unique<Failing>(std::move(file));
    }
};

// The day the window's clock gives: not the machine's, so that a run stamped with the
// system date instead of the window's clock is caught (and midnight changes nothing).
const db::Date kToday{2030, 3, 31};

}  // namespace

DeaccessionCommandTest::DeaccessionCommandTest() = default;
DeaccessionCommandTest::~DeaccessionCommandTest() = default;

void DeaccessionCommandTest::init() {
    register_ = std::make_unique<batchtest::Register>();
    register_->writeMaster({{{"MS_BOOKID", "A1"}}, {{"MS_BOOKID", "B2"}}, {{"MS_BOOKID", "C3"}}});
    register_->writeJoseki();
    fake_ = FakeUiServices();
    ui::UiServices services = fake_.Services();
    services.showMessage = [this](const QString& text) {
        fake_.messages << text;
        moduleAliveAtMessage_ = form_->Components().FindComponent("ModuleVessaro") != nullptr;
    };
    form_ = std::make_unique<TForm1>(services);
    form_->SetToday([] { return kToday; });
    form_->show();
}

void DeaccessionCommandTest::cleanup() {
    form_.reset();
    register_.reset();
}

void DeaccessionCommandTest::Type(const QString& id) {
    QTest::keyClicks(form_->edBookID, id);
    QTest::keyClick(form_->edBookID, Qt::Key_Return);
}

void DeaccessionCommandTest::Click() { QTest::mouseClick(form_->btnJoseki, Qt::LeftButton); }

void DeaccessionCommandTest::clickMovesTheListedBooksAndReportsTheCount() {
    Type("A1");
    Type("ZZ9");
    Type("A1");
    Type("C3");
    Click();
    QCOMPARE(fake_.errors, QStringList());
    QCOMPARE(fake_.messages, QStringList{QStringLiteral("2件の除籍を行いました")});
    QCOMPARE(fake_.beeps, 1);
    QVERIFY(moduleAliveAtMessage_);
    QCOMPARE(form_->Components().FindComponent("ModuleVessaro"), nullptr);
    QCOMPARE(form_->BookIds(), (std::vector<std::string>{"A1", "ZZ9", "A1", "C3"}));
    QVERIFY(form_->btnJoseki->isEnabled());

    const auto copies = batchtest::readWithDbfread(register_->joseki());
    QCOMPARE(copies.size(), std::size_t{2});
    QCOMPARE(copies[0]["MS_BOOKID"].get<std::string>(), std::string("A1"));
    QCOMPARE(copies[1]["MS_BOOKID"].get<std::string>(), std::string("C3"));
    for (const auto& c : copies)
        QCOMPARE(c["MS_JSKDATE"].get<std::string>(), std::string("2030-03-31"));
    std::vector<std::string> live;
    for (const auto& r : batchtest::readWithDbfread(register_->master()))
        if (!r["deleted"].get<bool>()) live.push_back(r["MS_BOOKID"].get<std::string>());
    QCOMPARE(live, std::vector<std::string>{"B2"});

    // A second click finds nothing left to move.
    Click();
    QCOMPARE(fake_.messages.last(), QStringLiteral("0件の除籍を行いました"));
    QCOMPARE(fake_.beeps, 2);
    QCOMPARE(fake_.errors, QStringList());
    QCOMPARE(batchtest::readWithDbfread(register_->joseki()).size(), std::size_t{2});
    QCOMPARE(form_->Components().FindComponent("ModuleVessaro"), nullptr);
}

void DeaccessionCommandTest::errorInTheDeleteStepShowsTheErrorBoxOnly() {
    Type("B2");
    {
        MasterWriteFails failing;
        testsupport::ScopedFileSystem use(failing);
        Click();
    }

    QCOMPARE(fake_.errors.size(), 1);
    QVERIFY2(fake_.errors[0].contains("MASTER.DBF"), qPrintable(fake_.errors[0]));
    // The operator is told where things stand: the copy is made, the same list completes.
    QVERIFY2(fake_.errors[0].contains("1 件は除籍表に複写済み"), qPrintable(fake_.errors[0]));
    QCOMPARE(fake_.beeps, 0);
    QCOMPARE(fake_.messages, QStringList());
    QCOMPARE(form_->Components().FindComponent("ModuleVessaro"), nullptr);
    QCOMPARE(form_->BookIds(), std::vector<std::string>{"B2"});
    QVERIFY(form_->btnJoseki->isEnabled());
    // Nothing is undone: the copy stays, and so does the master record.
    QCOMPARE(batchtest::readWithDbfread(register_->joseki()).size(), std::size_t{1});
    std::vector<std::string> live;
    for (const auto& r : batchtest::readWithDbfread(register_->master()))
        if (!r["deleted"].get<bool>()) live.push_back(r["MS_BOOKID"].get<std::string>());
    QCOMPARE(live, (std::vector<std::string>{"A1", "B2", "C3"}));

    // The same list again completes the move without a second copy, and counts it.
    Click();
    QCOMPARE(fake_.messages, QStringList{QStringLiteral("1件の除籍を行いました")});
    QCOMPARE(batchtest::readWithDbfread(register_->joseki()).size(), std::size_t{1});
    live.clear();
    for (const auto& r : batchtest::readWithDbfread(register_->master()))
        if (!r["deleted"].get<bool>()) live.push_back(r["MS_BOOKID"].get<std::string>());
    QCOMPARE(live, (std::vector<std::string>{"A1", "C3"}));
}
