#pragma once
// Where every render callback takes its input samples. The fetch functions run on the audio
// thread only: they allocate nothing, lock nothing and log nothing. Priority of every fetch:
// the wireless peer's audio, the stored test input, the start-up mute (the first 20,000
// samples of the process), the sample of the current buffer; then reverse polarity for local
// samples.
#include <atomic>
#include <cstdint>

#include <QString>

#include "platform/audio/AudioTypes.h"

constexpr int kInputCopyBufferSamples = 32768;                       // int16, interleaved L/R
constexpr int kInputCopyBufferFrames = kInputCopyBufferSamples / 2;  // 16384 stereo frames
constexpr int kInputChannelRows = 8;
constexpr int kInputChannelFrames = 32768;
constexpr int32_t kInputMuteSamples = 20000;

// Input buffers (written on the audio thread).
inline int16_t inputCopyBuffer[kInputCopyBufferSamples];
inline int32_t inputChannelBuffers[kInputChannelRows][kInputChannelFrames];
// The rows of channels 1 to 7 (index 0 is row 0), for the channel mapping.
inline int32_t* const inputChannelRows[kInputChannelRows] = {inputChannelBuffers[0], inputChannelBuffers[1],
                                                             inputChannelBuffers[2], inputChannelBuffers[3],
                                                             inputChannelBuffers[4], inputChannelBuffers[5],
                                                             inputChannelBuffers[6], inputChannelBuffers[7]};

inline std::atomic<int32_t> inputMuteCount{0};  // samples handed out as silence (never reset)
inline std::atomic<int32_t> inputMuteDone{0};   // 1 once 20,000 samples were muted (never reset)
inline std::atomic<int32_t> lastSampleLowByte{0};

// Stored test input (a WAV loaded by the data-file layer). Played only while both
// storedInputLoaded and storedInputEnabled are set; nothing sets storedInputEnabled.
inline std::atomic<int32_t> storedInputLoaded{0};
inline std::atomic<int32_t> storedInputLength{0};
inline std::atomic<double*> storedInputSamples{nullptr};  // new[]-allocated, -1..1
inline std::atomic<int32_t> storedInputPos{0};
inline std::atomic<int32_t> storedInputLoops{0};
inline QString storedInputName;  // main thread
inline std::atomic<int32_t> storedInputEnabled{0};
// Audio-thread readers inside the stored input right now: a replacement waits for them
// before it frees the old samples.
inline std::atomic<int32_t> storedInputReaders{0};
// Counts every load, replacement and clearing of the stored input: a meter that sees it change
// measures another input from then on.
inline std::atomic<int32_t> storedInputChanges{0};

// Render errors of pullInputChannels, kept for the main thread to report (the audio thread
// writes no log line): how many, and the last status.
inline std::atomic<int32_t> inputRenderErrorCount{0};
inline std::atomic<int32_t> inputRenderLastError{0};

// a / 2^24, rounded to single precision.
inline float fixed824ToFloat(int32_t a) { return float(double(a) * (1.0 / 16777216.0)); }

// Renders element 1 of remoteIOUnit into the private buffer list and copies it into
// inputCopyBuffer (16-bit) or inputChannelBuffers (8.24). Returns the frames, 0 on a render
// error. Used by the input callbacks of input-and-output units.
uint32_t pullInputChannels(platform::AudioUnitRenderActionFlags* ioActionFlags,
                           const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames);

// For input-only callbacks, after they rendered element 1 into the unit's own buffer: copy it
// into inputCopyBuffer (16-bit; at most 16,384 frames) or rows 0 and 1 of inputChannelBuffers
// (8.24; at most 32,768 frames; one buffer fills both rows). Return the frames copied.
uint32_t copyInputBuffer16(const platform::AudioBufferList* list, uint32_t frames);
uint32_t copyInputBuffers824(const platform::AudioBufferList* list, uint32_t frames);

int16_t inputSampleInt16(const int16_t* buffer, int32_t i);
int16_t inputSampleInt16Right(const int16_t* buffer, int32_t i);
float inputSampleFixed824(const int32_t* buffer, int32_t i);
float inputSampleFixed824Mapped(const int32_t* left, const int32_t* right, int32_t i);

// Per buffer: out[i] = what the reader above would return for frame i, for i in 0 .. count - 1,
// called `count` times in a row (the same samples, the same mute count, the same stored-input
// and link positions). The source, the channel and the polarity are chosen once per buffer.
// Frame i of `buffer` is at the same place as for the per-sample reader; offset the buffer
// pointers to fetch from a later frame.
void fetchInputInt16(const int16_t* buffer, int32_t count, int16_t* out);
void fetchInputInt16Right(const int16_t* buffer, int32_t count, int16_t* out);
void fetchInputFixed824(const int32_t* buffer, int32_t count, float* out);
// `first` is the frame of left[0] and right[0] in the channel rows (the rows are read at
// first + i).
void fetchInputFixed824Mapped(const int32_t* left, const int32_t* right, int32_t first, int32_t count, float* out);

float currentInputCalOffsetDb();
void clearStoredInputBuffer();
// Replaces the stored input (samples: new[]-allocated, taken over; nullptr clears it). The
// input stops playing first, the audio thread's readers are waited for, and only then is
// the old buffer freed; main thread.
void replaceStoredInput(double* samples, int32_t length, bool loaded, const QString& name);

// Main thread, while no unit runs: clears the rows, so a mapped channel past the new device's
// channel count reads silence rather than an earlier unit's samples.
void clearInputChannelBuffers();
// Main thread: logs the render errors counted since the last report ("performThru").
void reportInputRenderErrors();
