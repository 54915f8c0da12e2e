#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace ulmar {

/// Sets a label in the settings' callout font: a little smaller than the body text.
void makeCallout(QLabel* label);
/// A wrapping callout in the secondary colour, its text shown as plain text.
QLabel* calloutLabel(const QString& text, QWidget* parent);

} // namespace ulmar
