#pragma once

#ifndef Q_MOC_RUN
#include "Ulmar_Kovel/Panel/NoticeTexts.h"
#endif

#include <QWidget>
#include <functional>

class QLabel;
class QToolButton;

namespace ulmar {

/// One notice in the open panel or the queue block: its symbol, its sentence and, where the
/// kind has one and the row allows it, the button that leads to where it is handled.
class NoticeRow final : public QWidget {
    Q_OBJECT
public:
    /// `onAct` runs before the button's own operation. `veskoTalks` and `veskoInstalled` are
    /// read from the model when the row is made.
    NoticeRow(const RevurNotice& notice, std::function<void()> onAct, bool withAction,
              bool veskoTalks, bool veskoInstalled, NoticeActionSinks sinks,
              QWidget* parent = nullptr);

    const NoticeRowFace& face() const { return face_; }
    QLabel* textLabel() const { return text_; }
    /// The button, or null for a row without one.
    QToolButton* button() const { return button_; }

private:
    NoticeRowFace face_;
    QLabel* text_ = nullptr;
    QToolButton* button_ = nullptr;
};

} // namespace ulmar
