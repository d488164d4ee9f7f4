#include "snmp/snmp_query.h"

#include <gtest/gtest.h>
