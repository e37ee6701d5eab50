#include "base/d_start.h"

namespace zl24 {

Tdm_start* dm_start = nullptr;

FileError::FileError(const QString& message) : std::runtime_error(message.toStdString()) {}
QString FileError::message() const { return QString::fromUtf8(what()); }

Tdm_start::Tdm_start(TZL24_ClientModule* client, bool loadAtCreate) : m_client(client)
{
    Q_UNUSED(loadAtCreate);
    if (!dm_start)
        dm_start = this;
}

Tdm_start::~Tdm_start()
{
    if (dm_start == this)
        dm_start = nullptr;
}

}  // namespace zl24
