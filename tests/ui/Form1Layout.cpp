/*
 * Measures the main window's controls and fonts, and carries the result between processes as text.
 * A child process builds its own window in PrintOfANewWindow and writes ToText to standard output;
 * the parent reads that with FromText and holds it against its own Measure. Faults judges one
 * layout alone, while DifferencesScaledTo compares two taken at different dpi. The keys and number
 * counts that ToText writes must match the table in FromText, or the text is rejected.
 */
#include "Form1Layout.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include <QFontMetrics>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTextStream>

#include "FakeUiServices.h"
#include "ufrmVessaroTool.h"

namespace {

// The order x, y, width, height is the one FromText's rect helper reads back.
QString RectText(const QRect& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString Describe(const char* name, const QRect& r) {
    return QStringLiteral("%1 (%2)").arg(QLatin1String(name), RectText(r));
}

}  // namespace

void Form1Layout::TypeTwoEntries(TForm1& form) {
    for (const char* id : {"V00000001", "V00000002"}) {
        // Enter leaves the field's text selected, so typing the second ID replaces the first
        // rather than extending it.
        QTest::keyClicks(form.edBookID, QLatin1String(id));
        QTest::keyClick(form.edBookID, Qt::Key_Return);
    }
}

Form1Layout Form1Layout::Measure(const TForm1& form) {
    Form1Layout l;
    l.dpi = form.screen()->logicalDotsPerInch();
    l.window = form.size();
    l.fontPixels = form.font().pixelSize();
    l.lineHeight = QFontMetrics(form.font()).height();
    // Uses the button's own font, which need not be the window's font that gives lineHeight.
    l.buttonTextWidth =
        QFontMetrics(form.btnJoseki->font()).horizontalAdvance(form.btnJoseki->text());
    l.edit = form.edBookID->geometry();
    l.list = form.lbBookID->geometry();
    l.button = form.btnJoseki->geometry();
    const QAbstractItemModel* model = form.lbBookID->model();
    if (model->rowCount() >= 2) {
        // The distance between the tops of two neighbouring rows includes any spacing the view
        // puts between them: tops at 0 and 12 give 12.
        l.rowPitch = form.lbBookID->visualRect(model->index(1, 0)).top() -
                     form.lbBookID->visualRect(model->index(0, 0)).top();
    }
    return l;
}

QString Form1Layout::ToText() const {
    QString text;
    QTextStream out(&text);
    // The first word of each line is its key, so a key must not contain a blank.
    out << "dpi " << dpi << "\n"
        << "window " << window.width() << " " << window.height() << "\n"
        << "font " << fontPixels << " " << lineHeight << " " << buttonTextWidth << "\n"
        << "edit " << RectText(edit) << "\n"
        << "list " << RectText(list) << "\n"
        << "button " << RectText(button) << "\n"
        << "rows " << rowPitch << "\n";
    return text;
}

std::optional<Form1Layout> Form1Layout::FromText(const QString& text) {
    std::map<QString, std::vector<double>> items;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        std::vector<double> numbers;
        // Word 0 is the key, so the numbers start at 1. One word that is not a number rejects the
        // whole text.
        for (qsizetype i = 1; i < words.size(); ++i) {
            bool ok = false;
            numbers.push_back(words[i].toDouble(&ok));
            if (!ok) return std::nullopt;
        }
        // If a key occurs twice, the later line replaces the earlier one.
        items[words.value(0)] = std::move(numbers);
    }
    // Every key must be present with exactly this many numbers. The check comes before the helpers
    // below index into the vectors, so their indexes stay in range. Keys outside this table are
    // ignored.
    const std::pair<const char*, std::size_t> expected[] = {
        {"dpi", 1},  {"window", 2}, {"font", 3}, {"edit", 4},
        {"list", 4}, {"button", 4}, {"rows", 1}};
    for (const auto& [key, count] : expected) {
        const auto it = items.find(QLatin1String(key));
        if (it == items.end() || it->second.size() != count) return std::nullopt;
    }
    const auto number = [&](const char* key, std::size_t i) {
        return static_cast<int>(std::lround(items[QLatin1String(key)][i]));
    };
    const auto rect = [&](const char* key) {
        return QRect(number(key, 0), number(key, 1), number(key, 2), number(key, 3));
    };
    Form1Layout l;
    // The dpi stays a double because it sets the scale in DifferencesScaledTo; the other items are
    // rounded to whole pixels.
    l.dpi = items[QStringLiteral("dpi")][0];
    l.window = QSize(number("window", 0), number("window", 1));
    l.fontPixels = number("font", 0);
    l.lineHeight = number("font", 1);
    l.buttonTextWidth = number("font", 2);
    l.edit = rect("edit");
    l.list = rect("list");
    l.button = rect("button");
    l.rowPitch = number("rows", 0);
    return l;
}

int Form1Layout::PrintOfANewWindow() {
    // Declared before the form so that it is destroyed after it; the form's callbacks write into
    // this object.
    FakeUiServices fake;
    TForm1 form(fake.Services());
    TypeTwoEntries(form);
    const QByteArray text = Measure(form).ToText().toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    // Flushing here lets a failed write show up in the exit code.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

QString Form1Layout::Faults() const {
    QStringList faults;
    const QRect inside(QPoint(0, 0), window);
    const std::pair<const char*, QRect> controls[] = {
        {"edBookID", edit}, {"lbBookID", list}, {"btnJoseki", button}};
    for (const auto& [name, r] : controls)
        if (!inside.contains(r)) faults << Describe(name, r) + " outside the window";
    // Starting j after i visits each pair of controls once: 0-1, 0-2 and 1-2.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = i + 1; j < 3; ++j)
            if (controls[i].second.intersects(controls[j].second))
                faults << Describe(controls[i].first, controls[i].second) + " over " +
                              Describe(controls[j].first, controls[j].second);
    // QRect::bottom() is the last row inside the rectangle, y + height - 1. A field at y 8 with
    // height 20 has bottom 27, so a list starting at 28 touches it without failing.
    if (!(edit.bottom() < list.top() && list.bottom() < button.top()))
        faults << QStringLiteral("not edBookID, lbBookID, btnJoseki from top to bottom");
    if (edit.left() != list.left() || list.left() != button.left() ||
        edit.width() != list.width() || list.width() != button.width())
        faults << QStringLiteral("the controls are not one column of one width");
    if (edit.height() < lineHeight || button.height() < lineHeight)
        faults << QStringLiteral("a line of text (%1) taller than edBookID or btnJoseki")
                      .arg(lineHeight);
    if (button.width() < buttonTextWidth)
        faults << QStringLiteral("the caption (%1) wider than btnJoseki").arg(buttonTextWidth);
    // With a line height of 12, a list less than 60 pixels high is reported.
    if (list.height() < 5 * lineHeight)
        faults << QStringLiteral("lbBookID shows fewer than 5 lines of %1").arg(lineHeight);
    return faults.join(QStringLiteral("; "));
}

QString Form1Layout::DifferencesScaledTo(const Form1Layout& other) const {
    // From 96 to 144 dpi the scale is 1.5. This layout's dpi is the divisor, so it must have been
    // measured and not left at 0.
    const double scale = other.dpi / dpi;
    QStringList differences;
    const auto compare = [&](const QString& what, int here, int there) {
        // At scale 1.5 a width of 101 becomes 151.5, so 151 and 152 both pass, while 153 is 1.5
        // away and is reported.
        if (std::abs(there - here * scale) > 1.0)
            differences << QStringLiteral("%1: %2 at %3 dpi, %4 at %5 dpi")
                               .arg(what)
                               .arg(here)
                               .arg(dpi)
                               .arg(there)
                               .arg(other.dpi);
    };
    compare(QStringLiteral("window width"), window.width(), other.window.width());
    compare(QStringLiteral("window height"), window.height(), other.window.height());
    compare(QStringLiteral("text size"), fontPixels, other.fontPixels);
    compare(QStringLiteral("lbBookID row pitch"), rowPitch, other.rowPitch);
    const std::pair<const char*, std::pair<QRect, QRect>> controls[] = {
        {"edBookID", {edit, other.edit}},
        {"lbBookID", {list, other.list}},
        {"btnJoseki", {button, other.button}}};
    // Position and size are compared separately, so the text names the edge or dimension that is
    // off.
    for (const auto& [name, rects] : controls) {
        const QString n = QLatin1String(name);
        compare(n + QStringLiteral(" left"), rects.first.x(), rects.second.x());
        compare(n + QStringLiteral(" top"), rects.first.y(), rects.second.y());
        compare(n + QStringLiteral(" width"), rects.first.width(), rects.second.width());
        compare(n + QStringLiteral(" height"), rects.first.height(), rects.second.height());
    }
    return differences.join(QStringLiteral("; "));
}
