#pragma once

#include <QDialog>

#include <array>

class QLabel;

// The About box: product and version, the maker and the thanks lines, on a
// light grey ground, 300 x 150 outside. Built each time About runs and gone
// when it closes.
class AboutBox final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AboutBox)

public:
    // menuCaption is the About item's current caption ("&" marks are dropped).
    AboutBox(QWidget *owner, const QString &menuCaption);

    // Centres the box on its owner window.
    void centreOnOwner();

    static constexpr int LabelCount = 5;
    std::array<QLabel *, LabelCount> labels{};

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fitWrappedLines();
    // Makes the outer frame the box's size once the window system tells it.
    void fitFrame();

    // Lines that a wide font wraps after all make the box this much taller.
    int m_extraHeight = 0;
    bool m_fitted = false;
};
