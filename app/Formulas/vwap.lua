-- Volume-weighted average of the close over 20 bars.
outputs = { "VWAP" }

function func_entry()
  local volume20 = SUM(volume, 20)
  local weighted = SUM(close * volume, 20)
  proc_save("VWAP", IF(volume20 > 0, weighted / MAX(volume20, 1), close))
end
