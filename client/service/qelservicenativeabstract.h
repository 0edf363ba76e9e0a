#ifndef QELSERVICENATIVEABSTRACT_H
#define QELSERVICENATIVEABSTRACT_H

// Platform hooks of the service client.
class QelServiceNativeAbstract
{
public:
    virtual ~QelServiceNativeAbstract() = default;

    virtual void restartService() = 0;
    virtual void checkInstallation() = 0;
    virtual void init();
};

#endif // QELSERVICENATIVEABSTRACT_H
