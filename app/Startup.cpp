#include "Startup.h"

#include <memory>

#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "Application.h"
#include "ufrmVessaroTool.h"

void Startup::InstallFontSubstitutes() {
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("VL PGothic"),
                                QStringLiteral("Noto Sans CJK JP")});
}

int Startup::Run(Application& app, const ui::UiServices& services, const FormFactory& createForm) {
    std::unique_ptr<TForm1> form;
    try {
        Application::setApplicationDisplayName(QStringLiteral("Vessaro"));
        // Qt's own dialog texts (file dialogs, the overwrite question) in Japanese, when the
        // translations are installed.
        auto* translator = new QTranslator(&app);
        if (translator->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"),
                             QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            Application::installTranslator(translator);
        }
        InstallFontSubstitutes();

        form.reset(createForm ? createForm(services) : new TForm1(services));
        Form1 = form.get();
        Form1->show();
        Application::exec();
    } catch (const std::exception& e) {
        services.showError(QString::fromUtf8(e.what()));
    } catch (...) {
        services.showError(QString());
    }
    Form1 = nullptr;
    form.reset();
    return 0;
}
