/*
 * Styles the settings' callouts: makeCallout shrinks a label's font to 92 percent, and
 * calloutLabel builds a wrapping plain-text label with that font in the placeholder colour.
 */
#include "Ulmar_Kovel/Shell/FormLabels.h"

#include <QLabel>

namespace ulmar {

void makeCallout(QLabel* label) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    label->setFont(font);
}

QLabel* calloutLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    makeCallout(label);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace ulmar
