#include "config/AppGlobal.h"

#include "config/AppConstants.h"

QVariant CacheDict::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_size;
}

void CacheDict::setSize(const QVariant &size)
{
    QMutexLocker lock(&m_mutex);
    m_size = size;
}

AppGlobal::AppGlobal() : host(webServiceHost()) {}

// Created on first use and never freed.
AppGlobal &appglobal = *new AppGlobal;
