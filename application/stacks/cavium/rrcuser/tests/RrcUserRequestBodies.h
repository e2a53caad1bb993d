#pragma once
// Parts of the controllers' request messages that many requests share, filled with plain
// values: the dimensioning of UE 7's cell and a dynamic configuration without CQI reporting
// or measurements.

#include "rrcuserCommon.pb.h"

namespace rrcusertest {

inline void fillPlainDim(StackRrcUserPB::RrcDimConfig& dim) {
  dim.set_srpucchresourceindex(3);
  dim.set_srconfigindex(30);
  dim.set_cqipucchresourceindex(4);
  dim.set_cqipmiconfigindex(38);
  dim.set_srsconfigindex(13);
  dim.set_transmissioncomb(1);
  dim.set_cyclicshift(2);
}

inline void fillPlainDynamic(StackRrcUserPB::RrcDynamicConfig& dynamic) {
  auto* report = dynamic.mutable_cqireporttype()->mutable_aperiodicreportinfo();
  report->set_active(false);
  report->set_maxtimebetweenreport(0);
  report->set_reportmodeaperiodic(StackRrcUserPB::rrcReportModeAperiodic_none);
  dynamic.mutable_measinfolist()->set_nummeasinfo(0);
  fillPlainDim(*dynamic.mutable_dimconfig());
}

}  // namespace rrcusertest
