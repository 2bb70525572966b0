#include "ufrmVessaroTool.h"

#include <cmath>

#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

#include "AnsiCodec.h"
#include "BookIdListModel.h"
#include "FixedRowHeightDelegate.h"
#include "ListFileDialog.h"
#include "ui_ufrmVessaroTool.h"

TForm1* Form1 = nullptr;

namespace {

// A chosen file as the logic takes it, with the system's separators (the messages show
// it). QFileInfo knows the platform's file name encoding.
std::optional<std::filesystem::path> ToPath(const std::optional<QString>& chosen) {
    if (!chosen) return std::nullopt;
    return QFileInfo(*chosen).filesystemFilePath().make_preferred();
}

}  // namespace

TForm1::TForm1(ui::UiServices services, QWidget* parent)
    : QWidget(parent),
      form_(std::make_unique<Ui::TForm1>()),
      services_(std::move(services)),
      logic_(*this, LogicServices()) {
    form_->setupUi(this);
    edBookID = form_->edBookID;
    lbBookID = form_->lbBookID;
    btnJoseki = form_->btnJoseki;
    N1 = form_->N1;
    N2 = form_->N2;
    N3 = form_->N3;
    N4 = form_->N4;
    N5 = form_->N5;
#ifdef Q_OS_WIN
    // A tool window gets no taskbar button on Windows: there it is an ordinary window of
    // fixed size with a close button only, like a dialog.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
#else
    // A tool window: small caption bar with a close button only, fixed size. Qt clears
    // WA_QuitOnClose for tool windows; closing this one must still end the program.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
#endif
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

window::FormServices TForm1::LogicServices() {
    // Called while the window is being built: the functions only keep `this` and reach
    // services_ and the dialogs when the logic calls them, once the window stands.
    window::FormServices s;
    s.showError = [this](const std::string& m) { services_.showError(QString::fromStdString(m)); };
    s.showMessage = [this](const std::string& t) {
        services_.showMessage(QString::fromStdString(t));
    };
    s.beep = [this] { services_.beep(); };
    s.chooseOpenPath = [this] { return ToPath(services_.chooseOpenPath(*OpenDialog1)); };
    s.chooseSavePath = [this] { return ToPath(services_.chooseSavePath(*SaveDialog1)); };
    return s;
}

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
    // The list box's rows are 12 pixels high, whatever the font's line height.
    lbBookID->setItemDelegate(new ui::FixedRowHeightDelegate(scaled(12), lbBookID));

    QRect frame(QPoint(), size());
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

const std::vector<std::string>& TForm1::BookIds() const { return logic_.BookIds(); }

void TForm1::UpdateControls() { logic_.UpdateControls(); }

db::TComponent& TForm1::Components() { return logic_.Components(); }

void TForm1::SetToday(std::function<db::Date()> today) { logic_.SetToday(std::move(today)); }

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
    char32_t key = Key.unicode();
    logic_.edBookIDKeyPress(key);
}

void TForm1::N1Click() { logic_.N1Click(); }

void TForm1::N2Click() { logic_.N2Click(); }

void TForm1::N4Click() { logic_.N4Click(); }

void TForm1::N5Click() { logic_.N5Click(); }

void TForm1::btnJosekiClick() { logic_.btnJosekiClick(); }

std::string TForm1::EntryText() const { return ui::AnsiCodec::Encode(edBookID->text()); }

void TForm1::SelectAllEntryText() { edBookID->selectAll(); }

bool TForm1::ListAppend(const std::string& id) {
    model_->Append(id);
    return true;  // a list view has no entry limit of its own
}

void TForm1::ListRemoveAt(int index) { model_->RemoveAt(index); }

std::size_t TForm1::ListReplace(const std::vector<std::string>& ids) {
    model_->Replace(ids);
    return ids.size();
}

int TForm1::ListItemIndex() const {
    const QModelIndexList selected = lbBookID->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.front().row();
}

void TForm1::SetJosekiEnabled(bool enabled) { btnJoseki->setEnabled(enabled); }
