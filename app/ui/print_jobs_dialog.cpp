/*
 * Shows the session's print jobs in a four-column read-only grid, one row per job, with a line
 * counting the jobs the session refused. The session owns the jobs: the dialog only reads them and
 * passes the chosen row's index back to it to re-send or save. Fill rebuilds the grid from the
 * session and then calls UpdateButtons, which enables Re-send and Save only for a chosen row the
 * session says can be re-sent. Re-send clears the selection before refilling, so the newest row is
 * chosen afterwards.
 */
#include "app/ui/print_jobs_dialog.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <chrono>

#include "app/session.h"
#include "ui_support/window_support.h"

namespace loomway {

TPrintJobsDialog::TPrintJobsDialog(TLoomwaySession &session, QWidget *parent)
    : QDialog(parent), session_(session) {
  setObjectName("PrintJobsDialog");
  setWindowTitle("Print Jobs");
  auto *layout = new QVBoxLayout(this);
  JobGrid = new QTableWidget(0, 4, this);
  JobGrid->setObjectName("JobGrid");
  JobGrid->setHorizontalHeaderLabels({"Time", "Size", "Where", "Result"});
  JobGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  JobGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  JobGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  JobGrid->verticalHeader()->hide();
  JobGrid->horizontalHeader()->setStretchLastSection(true);
  JobGrid->setMinimumSize(620, 220);
  layout->addWidget(JobGrid);
  RefusedLabel = new QLabel(this);
  RefusedLabel->setObjectName("RefusedLabel");
  layout->addWidget(RefusedLabel);
  auto *buttons = new QHBoxLayout;
  ResendButton = new QPushButton("&Re-send", this);
  SaveButton = new QPushButton("&Save...", this);
  CloseButton = new QPushButton("Close", this);
  buttons->addWidget(ResendButton);
  buttons->addWidget(SaveButton);
  buttons->addStretch();
  buttons->addWidget(CloseButton);
  layout->addLayout(buttons);
  // The default asks through a file dialog; callers may replace AskSaveName before a click.
  AskSaveName = [this] { return QFileDialog::getSaveFileName(this, "Save Print Job"); };
  connect(ResendButton, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { ResendButtonClick(); }); });
  connect(SaveButton, &QPushButton::clicked, this,
          [this] { RunHandler(this, [this] { SaveButtonClick(); }); });
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(JobGrid, &QTableWidget::itemSelectionChanged, this, &TPrintJobsDialog::UpdateButtons);
  Fill();
}

void TPrintJobsDialog::Fill() {
  const auto &jobs = session_.PrintJobs();
  // currentRow can stay at a row after the selection is cleared, so an empty selection counts as
  // no choice (-1).
  const int chosen = JobGrid->selectedItems().isEmpty() ? -1 : JobGrid->currentRow();
  JobGrid->setRowCount(static_cast<int>(jobs.size()));
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const TPrintJobRecord &job = jobs[i];
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(job.Time.time_since_epoch()).count();
    // The job's time point is turned into milliseconds since the epoch and shown in local time; a
    // running job shows "Printing..." whatever its Ok flag says.
    const QString cells[] = {
        QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss"),
        QString::number(job.Size) + " bytes",
        QString::fromLocal8Bit(job.Where),
        job.Running ? QString("Printing...")
        : job.Ok    ? QString("Printed")
                    : "Failed: " + QString::fromLocal8Bit(job.Error),
    };
    for (int column = 0; column < 4; ++column) {
      // A long place or failure is cut to the column; the whole text shows on hovering.
      auto *item = new QTableWidgetItem(cells[column]);
      item->setToolTip(cells[column]);
      JobGrid->setItem(static_cast<int>(i), column, item);
    }
  }
  JobGrid->resizeColumnsToContents();
  const std::size_t refused = session_.RefusedPrintJobs();
  // One refused job reads "1 job refused...", two read "2 jobs refused..."; with none the label is
  // hidden.
  RefusedLabel->setText(QString::number(refused) + (refused == 1 ? " job" : " jobs") +
                        " refused: too many were waiting to print.");
  RefusedLabel->setVisible(refused > 0);
  // The earlier choice is kept by row index; with none, the last row is chosen, for example row 2
  // of three jobs.
  if (chosen >= 0)
    JobGrid->selectRow(chosen);
  else if (!jobs.empty())
    JobGrid->selectRow(static_cast<int>(jobs.size()) - 1);
  UpdateButtons();
}

void TPrintJobsDialog::UpdateButtons() {
  // Save is gated by the same test as Re-send, so a job the session cannot re-send cannot be saved
  // either.
  const bool chosen = JobGrid->currentRow() >= 0 && !JobGrid->selectedItems().isEmpty() &&
                      session_.CanResendPrintJob(static_cast<std::size_t>(JobGrid->currentRow()));
  ResendButton->setEnabled(chosen);
  SaveButton->setEnabled(chosen);
}

void TPrintJobsDialog::ResendButtonClick() {
  const int row = JobGrid->currentRow();
  if (row < 0)
    return;
  session_.ResendPrintJob(static_cast<std::size_t>(row));
  // With the selection empty, Fill falls through to choosing the last row.
  JobGrid->clearSelection(); // the new job is the one to show
  Fill();
}

void TPrintJobsDialog::SaveButtonClick() {
  const int row = JobGrid->currentRow();
  if (row < 0)
    return;
  const QString name = AskSaveName();
  // An empty name from AskSaveName leaves the job unsaved.
  if (name.isEmpty())
    return;
  session_.SavePrintJob(static_cast<std::size_t>(row), name.toLocal8Bit().toStdString());
}

} // namespace loomway
