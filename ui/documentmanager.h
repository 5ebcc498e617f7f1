#pragma once

#include <QtGlobal>

#include <memory>
#include <vector>

class TableDocument;

// Owns the open documents. A window that shows one holds only a pointer to
// it, so a document outlives every window that shows it and the window never
// decides its document's life.
class DocumentManager final
{
    Q_DISABLE_COPY_MOVE(DocumentManager)
public:
    DocumentManager();
    ~DocumentManager();

    // A new, empty document, kept until the manager goes.
    TableDocument &newDocument();
    std::size_t count() const { return m_documents.size(); }

private:
    std::vector<std::unique_ptr<TableDocument>> m_documents;
};
