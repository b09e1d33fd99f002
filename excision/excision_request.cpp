// The centre of a request and its single cut.
#include "excision/excision_request.h"

CRealPoint CExcisionRequest::mGetCentre() const {
  if (m_point_defined) return m_point;
  if (m_rect_defined) return {(m_rect.m_left + m_rect.m_right) / 2, (m_rect.m_top + m_rect.m_bottom) / 2};
  return {};
}

void CExcisionRequest::mPlanCuts(bool /*multiple*/, int /*maxCuts*/) {
  if (m_point_defined || m_rect_defined) mAddExcision(mGetCentre());
}
