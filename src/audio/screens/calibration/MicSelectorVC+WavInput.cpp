// The input-source list's WAV test input: a WAV file picked here plays as the input of the
// measuring screens (looping) in place of the sound card, until it is cleared.
#include <optional>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>

#include "audio/screens/calibration/MicSelectorVC.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/ScreenParts.h"
#include "platform/BackgroundTask.h"
#include "platform/Alert.h"
#include "platform/files/DataFolder.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Window.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/screens/AudioFileSelectorVC.h"

QString MicSelectorVC::lastWavInputPath;

namespace {

// The reader's reason names the file; a file that cannot be used is never measured.
void showReadError(const QString& path, const QString& why) {
    GeneratorPanel::showAlertWithTitle(QStringLiteral("File Read Error"),
                                       why.isEmpty() ? QStringLiteral("%1 could not be read.").arg(path) : why);
}

// One read at a time for the whole program: the stored input is one.
platform::BackgroundTask<DropBoxHelper::PreparedWave>& wavRead() {
    static platform::BackgroundTask<DropBoxHelper::PreparedWave> task;
    return task;
}

}  // namespace

void MicSelectorVC::pickWavFile() {
    auto* picker = new QFileDialog(platform::Window::dialogParent(this), platform::localized("Select Input File"),
                                   platform::documentsDir(),
                                   platform::localized("WAV files (*.wav *.WAV);;All files (*)"));
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MicSelectorVC> self(this);
    // Qt's own dialog and the desktop's native one both report the pick with filesSelected.
    connect(picker, &QFileDialog::filesSelected, this, [self](const QStringList& files) {
        if (self && !files.isEmpty()) self->wavSelected(files.first());
    });
    connect(picker, &QFileDialog::rejected, this, [] { platform::logf("WAV picker cancelled"); });
    picker->open();
}

void MicSelectorVC::readWavInput(const QString& path, MicSelectorVC* screen, std::function<void(bool)> then) {
    auto finish = [path, then](DropBoxHelper::PreparedWave prepared) {
        QString why;
        const bool ok = DropBoxHelper::installAudioWaveBuffer(path, std::move(prepared), &why) > 0;
        if (!ok) showReadError(path, why);
        if (then) then(ok);
    };
    if (QFileInfo(path).size() <= platform::kInlineReadBytes) {
        wavRead().end();  // this pick is the newer one
        finish(DropBoxHelper::prepareAudioWaveBuffer(path));
        return;
    }
    QPointer<MicSelectorVC> self(screen);
    if (screen) screen->showLoading(true);
    wavRead().start(
        "storedInputRead", [path](const std::atomic<bool>&) { return DropBoxHelper::prepareAudioWaveBuffer(path); },
        [self, finish](DropBoxHelper::PreparedWave prepared) {
            if (self) self->showLoading(false);
            finish(std::move(prepared));
        });
}

bool MicSelectorVC::isReadingWavInput() { return wavRead().running(); }

void MicSelectorVC::useWavInput(const QString& path, MicSelectorVC* screen, std::function<void(bool)> then) {
    readWavInput(path, screen, [path, then](bool ok) {
        if (ok) {
            lastWavInputPath = path;
            // The picked file is the input from now on, as the user asked.
            storedInputEnabled.store(1);
            platform::NotificationCenter::defaultCenter().post(QStringLiteral("AudioFileActivateNotification"), nullptr,
                                                               {{QStringLiteral("FilePath"), path}});
        }
        if (then) then(ok);
    });
}

void MicSelectorVC::showLoading(bool on) {
    if (!loadingOverlay_) loadingOverlay_ = screenparts::makeLoadingOverlay(this);
    loadingOverlay_->setGeometry(rect());
    loadingOverlay_->setVisible(on);
    if (on) loadingOverlay_->raise();
}

void MicSelectorVC::resizeEvent(QResizeEvent* e) {
    platform::ViewController::resizeEvent(e);
    if (loadingOverlay_) loadingOverlay_->setGeometry(rect());
}

void MicSelectorVC::followRecordedFileSelection() {
    static std::optional<platform::NotificationCenter::Token> token;
    auto& center = platform::NotificationCenter::defaultCenter();
    if (token) center.removeObserver(*token);
    token = center.addObserver(AudioFileSelectorVC::kAudioFileSelectedNotification,
                               [](const platform::Notification& n) {
                                   const QString path = n.userInfo.value(AudioFileSelectorVC::kFilePathKey).toString();
                                   if (!path.isEmpty()) useWavInput(path);
                               });
}

void MicSelectorVC::wavSelected(const QString& path) {
    QPointer<MicSelectorVC> self(this);
    useWavInput(path, this, [self](bool ok) {
        if (!ok) return;
        platform::afterDelay(1.0, [self] {
            if (self) self->doneButtonPressed();
        });
    });
}

void MicSelectorVC::reselectAudioFile() {
    if (lastWavInputPath.isEmpty()) {
        // Nothing chosen yet: Reselect offers the picker.
        pickWavFile();
        return;
    }
    QPointer<MicSelectorVC> self(this);
    readWavInput(lastWavInputPath, this, [self](bool ok) {
        if (!ok) return;
        storedInputEnabled.store(1);
        if (self) self->doneButtonPressed();
    });
}

void MicSelectorVC::clearAudioFile() {
    clearStoredInputBuffer();
    storedInputEnabled.store(0);
    lastWavInputPath.clear();
    auto alert = platform::Alert::make(
        QStringLiteral("WAV Data Cleared"),
        QStringLiteral("Audio WAV file (if loaded) has been removed from memory. Normaly audio input restored."));
    QPointer<MicSelectorVC> self(this);
    alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Default,
                     [self](platform::Alert&) {
                         if (self) self->doneButtonPressed();
                     });
    GeneratorPanel::show(alert);
}
