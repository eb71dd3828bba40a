#pragma once

#include "platform/store/document_write.h"
#include "platform/store/references.h"

#include <memory>
#include <vector>

namespace parvelo {

/// Writes that commit together or not at all.
class WriteBatch
{
public:
    explicit WriteBatch(std::shared_ptr<detail::StoreCore> core);

    WriteBatch &set(const DocumentReference &document, Value data, SetOptions options = {});
    WriteBatch &update(const DocumentReference &document, Value data);
    WriteBatch &remove(const DocumentReference &document);
    /// Completes when the server has acknowledged the batch. A batch commits once.
    QCoro::Task<void> commit();

private:
    std::shared_ptr<detail::StoreCore> _core;
    std::vector<DocumentWrite> _writes;
    bool _committed = false;
};

} // namespace parvelo
