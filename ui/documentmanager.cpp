/*
 * Each document sits in its own heap allocation, so returned references survive the vector
 * growing.
 */
#include "ui/documentmanager.h"

#include "ui/tabledocument.h"

DocumentManager::DocumentManager() = default;

DocumentManager::~DocumentManager() = default;

TableDocument &DocumentManager::newDocument()
{
    m_documents.push_back(std::make_unique<TableDocument>());
    return *m_documents.back();
}
