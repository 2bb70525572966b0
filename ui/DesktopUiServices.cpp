#include "DesktopUiServices.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

#include "ErrorText.h"
#include "ScreenCentredMessageBox.h"

namespace ui {

namespace {
const QString kCaption = QStringLiteral("Vessaro");
}

UiServices DesktopUiServices::Create() {
    UiServices services;
    services.showError = &DesktopUiServices::ShowErrorBox;
    services.showMessage = &DesktopUiServices::ShowMessageDialog;
    services.beep = [] { QApplication::beep(); };
    services.chooseOpenPath = &DesktopUiServices::RunFileDialog;
    services.chooseSavePath = &DesktopUiServices::RunFileDialog;
    return services;
}

void DesktopUiServices::ShowErrorBox(const QString& message) {
    const QString text =
        QString::fromStdString(window::ErrorText::ForErrorBox(message.toStdString()));
    ScreenCentredMessageBox box(QMessageBox::Critical, kCaption, text, QMessageBox::Ok);
    box.exec();
}

void DesktopUiServices::ShowMessageDialog(const QString& text) {
    ScreenCentredMessageBox box(QMessageBox::NoIcon, kCaption, text, QMessageBox::NoButton);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

std::optional<QString> DesktopUiServices::RunFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front();
}

}  // namespace ui
