#include "qelservicenativelinux.h"
