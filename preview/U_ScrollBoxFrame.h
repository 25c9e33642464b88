// The two-tab preview frame: the photo as loaded, recompressed and scaled.
#pragma once

#include <cstdint>
#include <filesystem>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPoint>
#include <QRadioButton>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>

#include "imaging/Imaging.h"
#include "imaging/PreviewPipeline.h"
#include "preview/RzTrackBar.h"
#include "preview/U_PicScrollBox.h"

class QPainter;

class TScrollBoxFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TScrollBoxFrame(QWidget* parent = nullptr);

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet_Compress = nullptr;
  QWidget* TabSheet_Resize = nullptr;
  QSplitter* Splitter1 = nullptr;  // holds Pan_source and Pan_destination, 3-pixel handle
  QWidget* Panel1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QLabel* Lab_Percent = nullptr;
  TRzTrackBar* TrkAngle = nullptr;
  QFrame* Pan_source = nullptr;
  QLabel* Lab_source = nullptr;
  QFrame* Pan_destination = nullptr;
  QLabel* Lab_destination = nullptr;
  QWidget* Panel2 = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  TRzTrackBar* RzTrackBar1 = nullptr;
  QLabel* Lab_WH = nullptr;
  QLabel* lbl_Smooth = nullptr;
  TPicScrollBox* Box_source = nullptr;
  TPicScrollBox* Box_destination = nullptr;
  TPicScrollBox* Box_resize = nullptr;

  // A loaded photo: a copy into each of the three panes, its file size into
  // Lab_source, then both previews. May throw from the previews (codec
  // errors, a zero-size resize); the panes and Lab_source are set by then.
  void ShowPhoto(const Bitmap& photo, int64_t fileBytes);
  // The same for a photo file, whose decode streams into the previews. A
  // photo that cannot be read or decoded leaves the frame as it was.
  void ShowPhotoFile(const std::filesystem::path& path, int64_t fileBytes);

  // The two percentages: the compression ratio (TrkAngle) and the resize
  // percentage (RzTrackBar1). Setting a new value raises the slider's change
  // event and so the previews, exactly as a user's move does; errors of
  // those previews go to the default error box.
  int CompressionRatio() const;
  int ResizePercentage() const;
  void SetCompressionRatio(int ratio);
  void SetResizePercentage(int percentage);

  // Both may throw (codec errors); callers run them inside RunGuarded.
  // The compression preview encodes Box_source at the ratio's quality and
  // shows the decoded result in Box_destination. The resize preview scales
  // that recompressed picture (not the source), so the photo it shows has
  // been encoded twice; at 100 % it is still stretched and encoded again.
  // Each update's work runs on the pipeline's threads while this thread
  // waits under the busy cursor; the panes and labels change afterwards, in
  // the order of the steps, up to the step that failed.
  void UpdateCompressPreview();
  void UpdateResizePreview();
  // UpdateCompressPreview then UpdateResizePreview, streamed as one pipeline.
  void UpdatePreviews();

  // Handlers. The Change handlers show their own errors in the default box.
  // A change made by the user's input shows its position in Lab_Percent (and
  // the thumb) at once and runs its update once the input already waiting
  // has been handled, so a burst of keys or wheel notches moves the slider
  // to its end first and costs at most the update in flight and one more.
  // A change made by the program (setValue) updates at once.
  void FrameResize(QObject* Sender);
  void RadioButton1Click(QObject* Sender);  // full size
  void RadioButton2Click(QObject* Sender);  // thumbnail
  void SyncHorzScroll(TPicScrollBox* Sender);
  void SyncVertScroll(TPicScrollBox* Sender);
  void TrkAngleChange(int position);
  void RzTrackBar1Change(int position);
  void TrkAngleDrawTick(TRzTrackBar* TrackBar, QPainter* Canvas, QPoint Location, int Index);
  void RzTrackBar1DrawTick(TRzTrackBar* TrackBar, QPainter* Canvas, QPoint Location, int Index);

 signals:
  // Raised once an update (a load, a slider's) has set the panes and labels
  // it reached, also when one of its steps failed.
  void PreviewsShown();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Runs request and shows its result; loaded: a photo just put into
  // Box_source, whose copy the panes get where a preview fails.
  void ShowPreviews(const PreviewRequest& request, PreviewResult result, bool loaded);
  void SetPanes(const PreviewRequest& request, PreviewResult result, bool loaded);
  PreviewRequest Request(bool compress, bool resize) const;
  void RadioButton1Toggled(bool checked);
  void RadioButton2Toggled(bool checked);
  // Queues RunWaitingUpdate behind the events already waiting.
  void QueueUpdate(bool compress);
  void RunWaitingUpdate();

  // Updates the user's input asked for and that have not run yet.
  bool compressWaiting_ = false;  // both previews
  bool resizeWaiting_ = false;    // the resize preview
  bool updateQueued_ = false;
};

// The one preview frame, owned by the main window.
extern TScrollBoxFrame* ScrollBoxFrame;
