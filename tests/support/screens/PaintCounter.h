#pragma once
// Counts the paint events of a widget and of everything inside it, with the region each one
// painted, so that a test can tell what a screen drew and where.
#include <memory>
#include <vector>

#include <QEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QStringList>
#include <QWidget>

#include "support/WaitFor.h"

class PaintCounter : public QObject {
public:
    struct Paint {
        QPointer<QWidget> widget;
        QString name;
        QRegion region;  // in the counted widget's own coordinates
    };

    explicit PaintCounter(QWidget* root) : root_(root) {
        watch(root);
        for (QWidget* w : root->findChildren<QWidget*>()) watch(w);
        // A window of its own: once its paint comes, every repaint asked for before it has come too.
        probe_ = std::make_unique<Probe>();
        probe_->setGeometry(0, 0, 8, 8);
        probe_->show();
        waitFor([this] { return probe_->painted > 0; });
    }

    int count() const { return int(paints_.size()); }
    const std::vector<Paint>& paints() const { return paints_; }
    void clear() { paints_.clear(); }
    int countOn(const QWidget* w) const {
        int n = 0;
        for (const Paint& p : paints_) n += p.widget == w;
        return n;
    }
    // The widgets painted, for a failure's message.
    QString names() const {
        QStringList names;
        for (const Paint& p : paints_) names << p.name;
        return names.join(", ");
    }
    // Everything painted, in ref's coordinates.
    QRegion regionIn(const QWidget* ref) const {
        QRegion all;
        for (const Paint& p : paints_)
            if (p.widget)
                all += p.region.translated(p.widget->mapTo(ref->window(), QPoint()) -
                                           ref->mapTo(ref->window(), QPoint()));
        return all;
    }
    // Runs the event loop until every repaint asked for so far has been delivered.
    bool flush() {
        if (probe_->painted == 0) return false;  // never shown
        const int before = probe_->painted;
        probe_->update();
        return waitFor([&] { return probe_->painted > before; });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* w = static_cast<QWidget*>(watched);
            QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                     : w->objectName();
            if (auto* label = qobject_cast<QLabel*>(w)) name += " \"" + label->text() + "\"";
            const QRect r = static_cast<QPaintEvent*>(event)->region().boundingRect();
            name += QStringLiteral(" (%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
            paints_.push_back({w, name, static_cast<QPaintEvent*>(event)->region()});
        }
        return false;
    }

private:
    struct Probe : QWidget {
        int painted = 0;
        void paintEvent(QPaintEvent*) override { ++painted; }
    };
    void watch(QWidget* w) { w->installEventFilter(this); }
    QPointer<QWidget> root_;
    std::unique_ptr<Probe> probe_;
    std::vector<Paint> paints_;
};
