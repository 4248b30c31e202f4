/*
 * Builds the scale dialog and edits the owner's GraphDim directly while the user types. An edited
 * field goes through processFields, which parses the text, changes span or bottom and applies the
 * limits, and then updateAllFields shows what was really accepted. The switch and the selector
 * write straight to the model, and Done is the step that stores it. Set graphDim and
 * enableFrequencyFields before the view loads, because viewDidLoad reads them once to fill the
 * controls.
 */
#include "core/drawing/GraphScaleVC.h"

#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "core/hub/GeneratorPanel.h"

GraphScaleVC::GraphScaleVC(QWidget* parent) : platform::ViewController(parent) {
    setTitle("Graph Scale");
    setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
}

void GraphScaleVC::viewDidLoad() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 24, 24, 24);
    grid->setVerticalSpacing(14);
    auto* heading = new QLabel("Graph Scale", this);
    heading->setAlignment(Qt::AlignCenter);
    grid->addWidget(heading, 0, 0, 1, 2);

    dbLowField = new QLineEdit(this);
    dbHighField = new QLineEdit(this);
    dbLowField->setObjectName("dbLowField");
    dbHighField->setObjectName("dbHighField");
    grid->addWidget(new QLabel("Low", this), 1, 0);
    grid->addWidget(dbLowField, 1, 1);
    grid->addWidget(new QLabel("High", this), 2, 0);
    grid->addWidget(dbHighField, 2, 1);
    for (QLineEdit* f : {dbLowField, dbHighField}) {
        // QLineEdit has no signal for the start of editing, so focus is watched through the event
        // filter.
        f->installEventFilter(this);
        connect(f, &QLineEdit::returnPressed, this, [this, f] { textFieldShouldReturn(f); });
        connect(f, &QLineEdit::editingFinished, this, [this, f] { textFieldDidEndEditing(f); });
    }

    lockGraphScaleSwitch = new QCheckBox("Lock scale", this);
    lockGraphScaleSwitch->setObjectName("lockGraphScaleSwitch");
    grid->addWidget(lockGraphScaleSwitch, 3, 0, 1, 2);
    connect(lockGraphScaleSwitch, &QCheckBox::toggled, this, [this] { lockGraphChanged(); });

    auto* freqRow = new QWidget(this);
    auto* row = new QHBoxLayout(freqRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel("Frequency", freqRow));
    logLinSelector = new QButtonGroup(freqRow);
    const char* segments[] = {"Log", "Linear"};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(segments[i], freqRow);
        b->setCheckable(true);
        b->setObjectName(QString("logLinSegment%1").arg(i));
        // The button id is the value kept in logLinMode, so the order of the segments must not
        // change.
        logLinSelector->addButton(b, i);
        row->addWidget(b);
    }
    // idClicked answers to clicks only, so setting the initial segment below does not call
    // logLinChanged.
    connect(logLinSelector, &QButtonGroup::idClicked, this, [this](int) { logLinChanged(); });
    freqStackView = freqRow;
    grid->addWidget(freqRow, 4, 0, 1, 2);

    doneButton_ = new QPushButton("Done", this);
    doneButton_->setObjectName("doneButton");
    connect(doneButton_, &QPushButton::clicked, this, [this] { donePressed(); });
    grid->addWidget(doneButton_, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);

    freqRow->setVisible(enableFrequencyFields);
    if (graphDim) {
        lockGraphScaleSwitch->setChecked(graphDim->lockGraph);
        // A stored mode without a segment gives a null button, and then neither segment is
        // checked.
        if (QAbstractButton* b = logLinSelector->button(graphDim->logLinMode)) b->setChecked(true);
    }
    // Checking the lock switch above emits toggled, which marks the scales as changed, so the flag
    // is cleared after the controls are filled.
    scalesChanged = false;
    updateAllFields();
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
}

void GraphScaleVC::updateAllFields() {
    // The fields do not exist until viewDidLoad has run, so an earlier call does nothing.
    if (!graphDim || !dbLowField) return;
    dbLowField->setText(QString::asprintf("%4.1f dB", double(graphDim->bottomDb)));
    dbHighField->setText(QString::asprintf("%4.1f dB", double(graphDim->bottomDb + graphDim->scaleDb)));
}

std::optional<float> GraphScaleVC::leadingNumber(const QString& text) {
    // Anchored at the start, so "30 dB" gives 30 and "dB 30" gives nothing. A number too large for
    // a float, such as "1e99", matches but is rejected below.
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)([eE][-+]?\\d+)?"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const float v = m.captured(0).trimmed().toFloat(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool GraphScaleVC::processFields(QLineEdit* field, bool) {
    if (!graphDim || !field || (field != dbLowField && field != dbHighField)) return true;
    const std::optional<float> value = leadingNumber(field->text());
    if (value) {
        if (field == dbLowField) {
            // Moving the low end keeps the top in place. From 20 with span 60, typing 30 gives
            // span 50 and the top stays at 80. The span must change first, because the difference
            // needs the old bottom.
            graphDim->scaleDb -= *value - graphDim->bottomDb;
            graphDim->bottomDb = *value;
        } else {
            // The bottom stays put here. With bottom 20, typing 90 gives span 70; typing 10 gives
            // −10, which the limit raises to 10, so the field then shows 30.
            graphDim->scaleDb = *value - graphDim->bottomDb;
        }
    }
    graphDim->limitGraphScale();
    scalesChanged = true;
    return true;
}

bool GraphScaleVC::textFieldShouldReturn(QLineEdit* field) {
    // Losing focus can itself end the editing and process the field. Handling it again is
    // harmless, because the refreshed text holds the accepted value to one decimal.
    field->clearFocus();
    processFields(field, false);
    updateAllFields();
    return true;
}

void GraphScaleVC::textFieldDidBeginEditing(QLineEdit* field) { activeField = field; }

void GraphScaleVC::textFieldDidEndEditing(QLineEdit* field) {
    processFields(field, true);
    // Also puts the current value back when the text held no number.
    updateAllFields();
    activeField = nullptr;
}

bool GraphScaleVC::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn && (watched == dbLowField || watched == dbHighField))
        textFieldDidBeginEditing(static_cast<QLineEdit*>(watched));
    // The event is passed on, so the field still takes the focus as usual.
    return platform::ViewController::eventFilter(watched, event);
}

void GraphScaleVC::lockGraphChanged() {
    if (graphDim) graphDim->lockGraph = lockGraphScaleSwitch->isChecked();
    scalesChanged = true;
}

void GraphScaleVC::logLinChanged() {
    // checkedId is −1 when no segment is checked, and that is stored as 0, logarithmic.
    if (graphDim && logLinSelector) graphDim->logLinMode = std::max(0, logLinSelector->checkedId());
    scalesChanged = true;
}

void GraphScaleVC::donePressed() {
    // Edits are already in the model, so this only stores them, before the dialog goes away.
    if (graphDim) graphDim->saveValues();
    dismissViewController(true);
}
