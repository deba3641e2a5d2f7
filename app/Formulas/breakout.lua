-- 20-bar breakout channel: the highest high and the lowest low of the 20 bars before this one.
outputs = { "UPPER", "LOWER" }

function func_entry()
  proc_save("UPPER", HHV(REF(high, 1), 20))
  proc_save("LOWER", LLV(REF(low, 1), 20))
end
