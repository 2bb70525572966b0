#pragma once
// What the user sees of the main window's layout, in pixels at the screen's logical dpi:
// the window's size, the text's size, and where each control is. Measured in this process
// or read from another one run at another dpi, so that the two can be compared.

#include <optional>

#include <QRect>
#include <QSize>
#include <QString>

class TForm1;

class Form1Layout {
  public:
    // The list's row pitch needs two entries in the list; it is 0 with fewer.
    static Form1Layout Measure(const TForm1& form);

    // One "key value..." line per item; FromText reads it back (nullopt when malformed).
    QString ToText() const;
    static std::optional<Form1Layout> FromText(const QString& text);

    // For a child process: builds a window with services that show nothing, types two
    // entries, prints its layout on the standard output and returns the exit code.
    static int PrintOfANewWindow();
    // Types two book IDs into the window's entry field, each followed by Enter.
    static void TypeTwoEntries(TForm1& form);

    // What a user would call broken, whatever the dpi: a control outside the window or
    // over another, out of their top-to-bottom column, or too small for its text. Empty
    // when none.
    QString Faults() const;

    // Where other differs from this layout scaled by other's dpi over this one's (more than
    // a pixel of rounding). Empty when none.
    QString DifferencesScaledTo(const Form1Layout& other) const;

    double dpi = 0;
    QSize window;
    int fontPixels = 0;
    int lineHeight = 0;        // of the window's font
    int buttonTextWidth = 0;   // of btnJoseki's caption
    QRect edit, list, button;  // edBookID, lbBookID, btnJoseki
    int rowPitch = 0;          // from one row of lbBookID to the next
};
