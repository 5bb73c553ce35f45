#pragma once
// Records the region of every paint event its target receives, from its
// construction on: which repaints a change caused, and where.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

#include <vector>

namespace cardtest {

class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget& target) { target.installEventFilter(this); }

    std::vector<QRegion> regions; // one a paint event, in order

    int paints() const { return static_cast<int>(regions.size()); }
    QRegion painted() const {
        QRegion all;
        for (const QRegion& region : regions) all += region;
        return all;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// Delivers what the window system and the event queue hold, then paints the
// window's whole dirty area at once: nothing from before is left to be
// painted, so that the paints recorded from here on are the ones a change
// causes. Waiting a while instead would count a late paint on a busy machine.
inline void paintWhatIsPending(QWidget& window) {
    QCoreApplication::processEvents();
    window.repaint();
}

} // namespace cardtest
