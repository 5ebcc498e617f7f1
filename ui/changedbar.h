#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
class QToolButton;

// The bar above the grid that tells of a change to the open file on the
// disk, without taking the keyboard from whoever is typing.
class ChangedBar final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChangedBar)

public:
    explicit ChangedBar(QWidget *parent = nullptr);

    // Shows message (plain text); Reload is offered while canReload.
    void tell(const QString &message, bool canReload);
    void setCaptions(const QString &reload, const QString &dismiss);
    QString message() const;
    QPushButton *reloadButton() const { return m_reload; }

signals:
    void reloadClicked();

private:
    QLabel *m_text = nullptr;
    QPushButton *m_reload = nullptr;
    QToolButton *m_dismiss = nullptr;
};
