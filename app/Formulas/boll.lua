-- Bollinger bands: the 20-bar mean of the close and two standard deviations either side.
outputs = { "MID", "UPPER", "LOWER" }

function func_entry()
  local mid = MA(close, 20)
  local variance = MA(close * close, 20) - mid * mid
  local width = 2 * SQRT(variance)
  proc_save("MID", mid)
  proc_save("UPPER", mid + width)
  proc_save("LOWER", mid - width)
end
