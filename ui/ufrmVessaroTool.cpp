#include "ufrmVessaroTool.h"

#include <cmath>
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSaveFile>
#include <QScreen>

#include "AnsiCodec.h"
#include "BookIdListFile.h"
#include "BookIdListModel.h"
#include "ListFileDialog.h"
#include "uModuleVessaro.h"
#include "ui_ufrmVessaroTool.h"

TForm1* Form1 = nullptr;

namespace {

std::runtime_error CannotOpen(const QString& path) {
    return std::runtime_error(QStringLiteral("ファイル %1 は開けません")
                                  .arg(QDir::toNativeSeparators(path))
                                  .toStdString());
}

std::runtime_error CannotCreate(const QString& path) {
    return std::runtime_error(QStringLiteral("ファイル %1 を作成できません")
                                  .arg(QDir::toNativeSeparators(path))
                                  .toStdString());
}

std::runtime_error WriteFailed() {
    return std::runtime_error(QStringLiteral("ストリームへの書き込みエラー").toStdString());
}

}  // namespace

TForm1::TForm1(ui::UiServices services, QWidget* parent)
    : QWidget(parent), form_(std::make_unique<Ui::TForm1>()), services_(std::move(services)) {
    form_->setupUi(this);
    edBookID = form_->edBookID;
    lbBookID = form_->lbBookID;
    btnJoseki = form_->btnJoseki;
    N1 = form_->N1;
    N2 = form_->N2;
    N3 = form_->N3;
    N4 = form_->N4;
    N5 = form_->N5;
    // A tool window: small caption bar with a close button only, fixed size. Qt clears
    // WA_QuitOnClose for tool windows; closing this one must still end the program.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_QuitOnClose, true);

    model_ = new ui::BookIdListModel(this);
    lbBookID->setModel(model_);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addActions({N1, N2, N3, N4, N5});
    connect(lbBookID, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(lbBookID->viewport()->mapToGlobal(pos));
    });

    OpenDialog1 = new ui::ListFileDialog(ui::ListFileDialog::Purpose::Open, this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    SaveDialog1 = new ui::ListFileDialog(ui::ListFileDialog::Purpose::Save, this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));

    edBookID->installEventFilter(this);
    connect(N1, &QAction::triggered, this, &TForm1::N1Click);
    connect(N2, &QAction::triggered, this, &TForm1::N2Click);
    connect(N4, &QAction::triggered, this, &TForm1::N4Click);
    connect(N5, &QAction::triggered, this, &TForm1::N5Click);
    connect(btnJoseki, &QPushButton::clicked, this, &TForm1::btnJosekiClick);

    ScaleToScreen();
    btnJoseki->setEnabled(false);
}

TForm1::~TForm1() = default;

void TForm1::ScaleToScreen() {
    // The layout is given at 96 dpi.
    const double scale = screen()->logicalDotsPerInch() / 96.0;
    const auto scaled = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };

    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPixelSize(scaled(12));
    setFont(font);
    for (QWidget* w : {static_cast<QWidget*>(edBookID), static_cast<QWidget*>(lbBookID),
                       static_cast<QWidget*>(btnJoseki)}) {
        const QRect g = w->geometry();
        w->setGeometry(scaled(g.x()), scaled(g.y()), scaled(g.width()), scaled(g.height()));
    }
    setFixedSize(scaled(139), scaled(233));

    QRect frame(QPoint(), size());
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

const std::vector<std::string>& TForm1::BookIds() const { return model_->Ids(); }

void TForm1::UpdateControls() { btnJoseki->setEnabled(!model_->Ids().empty()); }

void TForm1::Guard(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        services_.showError(QString::fromUtf8(e.what()));
    } catch (...) {
        services_.showError(QString());
    }
}

int TForm1::ItemIndex() const {
    const QModelIndexList selected = lbBookID->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edBookID && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty()) {
            QChar key = text.front();
            edBookIDKeyPress(edBookID, key);
        }
    }
    return QWidget::eventFilter(watched, event);  // the field still handles the key
}

void TForm1::edBookIDKeyPress(QObject* /*Sender*/, QChar& Key) {
    Guard([&] {
        if (Key != QChar(13)) return;
        const QString text = edBookID->text();
        if (text.isEmpty()) return;
        model_->Append(ui::AnsiCodec::Encode(text));
        UpdateControls();
        edBookID->selectAll();
    });
}

void TForm1::N1Click() {
    Guard([&] {
        const std::optional<QString> path = services_.chooseOpenPath(*OpenDialog1);
        if (!path) return;
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) throw CannotOpen(*path);
        const QByteArray content = file.readAll();
        if (file.error() != QFileDevice::NoError) throw CannotOpen(*path);
        model_->Replace(idlist::BookIdListFile::Parse(
            std::string_view(content.constData(), static_cast<std::size_t>(content.size()))));
        UpdateControls();
    });
}

void TForm1::N2Click() {
    Guard([&] {
        const std::optional<QString> path = services_.chooseSavePath(*SaveDialog1);
        if (!path) return;
        // The list goes to a temporary file beside the target, which replaces the target only
        // once everything is written: a failed save leaves an existing file as it was.
        if (QFileInfo(*path).isDir()) throw CannotCreate(*path);
        // Unbuffered: with a buffer, Qt 6.4's QSaveFile loses an error of its final flush and
        // commits the truncated file.
        QSaveFile file(*path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw CannotCreate(*path);
        const std::string content = idlist::BookIdListFile::Format(model_->Ids());
        const auto size = static_cast<qint64>(content.size());
        if (file.write(content.data(), size) != size || file.error() != QFileDevice::NoError) {
            file.cancelWriting();
            throw WriteFailed();
        }
        if (!file.commit()) throw WriteFailed();
        UpdateControls();
    });
}

void TForm1::N4Click() {
    Guard([&] {
        model_->RemoveAt(ItemIndex());
        UpdateControls();
    });
}

void TForm1::N5Click() {
    Guard([&] {
        model_->Clear();
        UpdateControls();
    });
}

void TForm1::btnJosekiClick() {
    Guard([&] {
        // One module per run, owned by the window and destroyed on every exit (after the
        // result dialog on the normal path, before the error box on a failure).
        const std::unique_ptr<TModuleVessaro> module =
            std::make_unique<TModuleVessaro>(&components_, today_);
        module->SelectMaster(&BookIds());
        const int moved = module->TransferToJoseki();
        module->DeleteMaster(&BookIds());
        services_.beep();
        services_.showMessage(QString::number(moved) + QStringLiteral("件の除籍を行いました"));
    });
}

db::TComponent& TForm1::Components() { return components_; }

void TForm1::SetToday(std::function<db::Date()> today) { today_ = std::move(today); }
