-- Moving averages of the close over 5, 10, 20 and 60 bars, one history slot each.
outputs = { "MA5", "MA10", "MA20", "MA60" }

function func_entry()
  local c = proc_getvar("close")
  proc_save("MA5", proc_ma(c, 5, 1))
  proc_save("MA10", proc_ma(c, 10, 2))
  proc_save("MA20", proc_ma(c, 20, 3))
  proc_save("MA60", proc_ma(c, 60, 4))
end
